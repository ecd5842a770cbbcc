// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "joblimit.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

// A cut job read from a PLT (HP-GL) file, checked before anything is sent: the text travels
// unescaped inside one device frame, so it must be text without the frame's control bytes.
class PltJob
{
public:
    // Largest job zelctl sends; beyond that a file is refused rather than read whole.
    static constexpr qint64 MaxBytes = ZelTools::MaxJobBytes;

    // Reads and checks a file; on failure returns false and sets error to a sentence that says
    // what is wrong and what to do.
    bool load(const QString &path, QString *error);
    // Checks and measures text that is already in memory (the bundled sample job).
    bool setText(const QByteArray &bytes, const QString &name, QString *error);

    QString text() const { return m_text; }
    QString fileName() const { return m_name; }
    // The host's description of the job file: "width", "heigth" (sic: the cloud service's key)
    // and "path_length", in millimetres.
    QJsonObject fileInfo() const;
    int widthMm() const { return m_width; }
    int heightMm() const { return m_height; }
    int pathLengthMm() const { return m_pathLength; }

private:
    void measure();

    QString m_text;
    QString m_name;
    int m_width = 0;
    int m_height = 0;
    int m_pathLength = 0;
};
