// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "joblimit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

// A cut job read from a PLT (HP-GL) file. The text travels unescaped inside one device frame,
// converted to the local 8-bit encoding, so a file is refused when a frame could not carry it
// byte for byte: the machine would cut a different job than the file holds.
struct PltFile
{
    Q_DECLARE_TR_FUNCTIONS(PltFile)
public:
    // Largest job the panel sends; a larger file is refused rather than read whole.
    static constexpr qint64 MaxBytes = ZelTools::MaxJobBytes;

    static PltFile read(const QString &path);

    QString text;
    // Why the file cannot be cut, for the operator; empty when it can.
    QString error;
};
