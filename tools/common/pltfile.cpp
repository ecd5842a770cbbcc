// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltfile.h"

#include "svgjob.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whole millimetres for the host, rounded up; a broken scale cannot overflow the integer.
int wholeMm(double mm)
{
    return int(qBound(0.0, std::ceil(mm), double(std::numeric_limits<int>::max())));
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
}

// Offset of the first byte that the link's 8-bit conversion does not carry unchanged (in a
// UTF-8 system, the first byte that is not part of UTF-8 text), or -1 when every byte is
// carried. Converted in slices so a large job is not held a second time; a slice ends before
// a byte below 0x40, which no multi-byte encoding uses inside a character.
qsizetype firstUncarried(const QByteArray &bytes)
{
    constexpr qsizetype Slice = 1 << 16;
    if (isAscii(bytes))
        return -1;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = qMin<qsizetype>(at + Slice, bytes.size());
        while (end < bytes.size() && uchar(bytes.at(end)) >= 0x40)
            ++end;
        const QByteArray part = QByteArray::fromRawData(bytes.constData() + at, int(end - at));
        const QByteArray back = QString::fromLocal8Bit(part).toLocal8Bit();
        if (back != part) {
            qsizetype i = 0;
            while (i < part.size() && i < back.size() && part.at(i) == back.at(i))
                ++i;
            return at + i;
        }
        at = end;
    }
    return -1;
}

} // namespace

PltFile PltFile::read(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    PltFile job;
    job.name = name;
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        job.error = tr("Cannot read %1: %2").arg(name, file.errorString());
        return job;
    }
    // One byte more than allowed tells a file that is too large without reading it whole.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        job.error = tr("Cannot read %1: %2").arg(name, file.errorString());
        return job;
    }
    return SvgJob::isSvgName(name) ? fromSvg(bytes, name) : fromBytes(bytes, name);
}

PltFile PltFile::fromSvg(const QByteArray &svg, const QString &name)
{
    if (svg.size() > MaxBytes) {
        PltFile job;
        job.name = name;
        job.error = tr("%1 is larger than %2 MiB").arg(name, QString::number(MaxBytes / (1024 * 1024)));
        return job;
    }
    const SvgJob drawing = SvgJob::convert(svg, MaxBytes);
    if (!drawing.error.isEmpty()) {
        PltFile job;
        job.name = name;
        job.error = tr("%1 cannot be cut: %2").arg(name, drawing.error);
        return job;
    }
    PltFile job = fromBytes(drawing.hpgl, name);
    job.notes = drawing.notes + job.notes;
    return job;
}

PltFile PltFile::fromBytes(const QByteArray &bytes, const QString &name)
{
    PltFile job;
    job.name = name;
    if (bytes.size() > MaxBytes) {
        job.error = tr("%1 is larger than %2 MiB").arg(name, QString::number(MaxBytes / (1024 * 1024)));
        return job;
    }
    if (bytes.trimmed().isEmpty()) {
        job.error = tr("%1 is empty").arg(name);
        return job;
    }
    const PltParser::Result parsed = PltParser::parse(bytes);
    if (!parsed.ok) {
        job.error = tr("%1 is not a PLT job (%2)").arg(name, parsed.error);
        return job;
    }
    // A job that only moves the head would run on the machine and be reported cut, with
    // nothing cut: most likely the wrong file or a drawing whose outlines got lost.
    if (parsed.cut.empty) {
        job.error = tr("%1 has nothing to cut: it draws no line and writes no label").arg(name);
        return job;
    }
    // The job travels as text in the local 8-bit encoding: a byte that is not such text would
    // reach the machine as another byte.
    const qsizetype uncarried = firstUncarried(bytes);
    if (uncarried >= 0) {
        job.error = tr("%1 holds byte 0x%2 at offset %3, which the link cannot carry unchanged")
                        .arg(name, QString::number(uchar(bytes.at(uncarried)), 16),
                             QString::number(uncarried));
        return job;
    }
    if (firstUncarried(parsed.job) >= 0) {
        job.error = tr("%1 holds characters that the link cannot carry unchanged").arg(name);
        return job;
    }
    job.text = textOf(parsed.job);
    job.cut = parsed.cut;
    job.reach = parsed.reach;
    job.pathLengthMm = parsed.pathLengthMm;
    job.notes = parsed.notes;
    return job;
}

QString PltFile::textOf(const QByteArray &bytes)
{
    return isAscii(bytes) ? QString::fromLatin1(bytes) : QString::fromLocal8Bit(bytes);
}

QByteArray PltFile::bytesOf(const QString &text)
{
    // One pass that the compiler can widen, for a text of many megabytes.
    uint units = 0;
    for (const QChar c : text)
        units |= c.unicode();
    return units < 0x80 ? text.toLatin1() : text.toLocal8Bit();
}

QJsonObject PltFile::fileInfo() const
{
    return {{QStringLiteral("width"), wholeMm(cut.width())},
            {QStringLiteral("heigth"), wholeMm(cut.height())},
            {QStringLiteral("path_length"), wholeMm(pathLengthMm)}};
}

QString PltFile::workAreaMisfit(const QSizeF &area) const
{
    if (reach.empty)
        return QString();
    QStringList beyond;
    auto check = [&](double over, const QString &where) {
        if (over > 0)
            beyond.append(where.arg(over, 0, 'f', 1));
    };
    check(reach.right - area.width(), tr("%1 mm beyond x"));
    check(-reach.left, tr("%1 mm below x 0"));
    check(reach.top - area.height(), tr("%1 mm beyond y"));
    check(-reach.bottom, tr("%1 mm below y 0"));
    if (beyond.isEmpty())
        return QString();
    return tr("%1 does not fit the work area of %2 x %3 mm: it reaches %4")
        .arg(name)
        .arg(area.width(), 0, 'f', 1)
        .arg(area.height(), 0, 'f', 1)
        .arg(beyond.join(QLatin1String(", ")));
}
