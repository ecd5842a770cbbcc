// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "joblimit.h"
#include "pltparser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QSizeF>
#include <QtCore/QString>

// A cut job read from a PLT (HP-GL) file, or from an SVG drawing made into PLT, and made fit
// for the device frame, as every tool sends it; either is measured by the one PLT parser. The text travels unescaped inside one frame, converted to the local 8-bit
// encoding, so a file is refused when a frame could not carry it byte for byte: the machine
// would cut a different job than the file holds.
struct PltFile
{
    Q_DECLARE_TR_FUNCTIONS(PltFile)
public:
    // Largest job a tool sends; a larger file is refused rather than read whole.
    static constexpr qint64 MaxBytes = ZelTools::MaxJobBytes;

    // A file whose name ends in .svg is read as a drawing (SvgJob), any other as PLT.
    static PltFile read(const QString &path);
    // A job already in memory (the bundled sample job); name stands for the file in messages.
    static PltFile fromBytes(const QByteArray &bytes, const QString &name);
    static PltFile fromSvg(const QByteArray &svg, const QString &name);
    // A job's text from the local 8-bit bytes of a file, and back, as QString::fromLocal8Bit()
    // and toLocal8Bit() convert them. ASCII, what nearly every job is, is widened and narrowed
    // directly: Qt 6's local 8-bit conversion touches twice the result's memory on the way.
    static QString textOf(const QByteArray &bytes);
    static QByteArray bytesOf(const QString &text);

    // The host's description of the job file, in whole millimetres: "width", "heigth" (sic:
    // the cloud service's key) and "path_length".
    QJsonObject fileInfo() const;
    // Empty when every point the head is sent to lies in a work area of area (mm, from the
    // origin); otherwise says by how much the job leaves it.
    QString workAreaMisfit(const QSizeF &area) const;

    QString name;
    QString text; // the job as the machine gets it
    // Why the file cannot be cut, for the operator; empty when it can.
    QString error;
    PltExtent cut; // size of what is cut, mm
    PltExtent reach; // every point the head is sent to, mm
    double pathLengthMm = 0;
    QStringList notes; // what of a drawing is not cut; changes made so the frame can carry the job
};
