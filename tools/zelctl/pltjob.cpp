// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltjob.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextCodec>

#include <cmath>

namespace {

// HP-GL plotter units per millimetre.
constexpr double UnitsPerMm = 40.0;

// Takes HP-GL text into memory, refuses what is not plain text and measures the drawing. load
// deals with the file and hands its bytes to setText, where jobs already in memory enter directly,
// so both kinds pass the same checks. The members change only after the last check, so a refused
// job leaves the earlier one in place. Measuring comes last because it parses the stored text.
bool allowedControl(char c)
{
    // Tab, line feed, form feed, carriage return, and escape (HP-GL/2 and PCL wrappers use it).
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\x1b';
}

} // namespace

bool PltJob::load(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("%1 is a folder, not a PLT file; give the path of a .plt file.")
                     .arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2; check the path and its permissions.")
                     .arg(path, file.errorString());
        return false;
    }
    // Read at most one byte more than allowed, so a huge file or an endless device is not
    // taken into memory whole.
    const QByteArray bytes = file.read(MaxBytes + 1);
    // A failed read can return few or no bytes, which setText would report as an empty file, so
    // the error state is looked at first.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2.").arg(path, file.errorString());
        return false;
    }
    return setText(bytes, info.fileName(), error);
}

bool PltJob::setText(const QByteArray &bytes, const QString &name, QString *error)
{
    // load stops at MaxBytes + 1 bytes, and that one extra byte is enough to trip this test.
    if (bytes.size() > MaxBytes) {
        *error = QStringLiteral("%1 is larger than %2 MiB; split the job into smaller files.")
                     .arg(name)
                     .arg(MaxBytes / (1024 * 1024));
        return false;
    }
    // A file of nothing but whitespace counts as empty too.
    if (bytes.trimmed().isEmpty()) {
        *error = QStringLiteral("%1 is empty; a PLT job holds HP-GL commands such as "
                                "\"IN;PU0,0;PD400,0;\".")
                     .arg(name);
        return false;
    }
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // The cast matters where char is signed: a byte from 0x80 up would be negative and count
        // as a control byte. Such bytes pass here and are judged by the UTF-8 check.
        if ((uchar(c) < 0x20 && !allowedControl(c)) || c == '\x7f') {
            *error = QStringLiteral("%1 is not a text file (control byte 0x%2 at offset %3); "
                                    "a PLT job is HP-GL text.")
                         .arg(name)
                         .arg(uchar(c), 2, 16, QLatin1Char('0'))
                         .arg(i);
            return false;
        }
    }
    QTextCodec::ConverterState state;
    const QString text
        = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Decoding does not fail by itself, it substitutes characters, so the state has to be asked.
    // remainingChars catches a sequence cut off at the end of the data.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        *error = QStringLiteral("%1 is not a text file (it is not valid UTF-8); a PLT job is "
                                "HP-GL text.")
                     .arg(name);
        return false;
    }
    m_text = text;
    m_name = name;
    measure();
    return true;
}

QJsonObject PltJob::fileInfo() const
{
    return {{QStringLiteral("width"), m_width},
            {QStringLiteral("heigth"), m_height},
            {QStringLiteral("path_length"), m_pathLength}};
}

void PltJob::measure()
{
    // Follows PU/PD/PA/PR through the job: the extent of every point the pen reaches and the
    // length drawn with the pen down.
    static const QRegularExpression command(QStringLiteral("([A-Za-z]{2})([^A-Za-z;]*)"));
    static const QRegularExpression number(QStringLiteral("[-+]?\\d+(?:\\.\\d*)?"));
    // The extent starts at the origin, so the distance from there counts: a job spanning x 400 to
    // 800 is 20 mm wide, not 10.
    double x = 0, y = 0, minX = 0, maxX = 0, minY = 0, maxY = 0, drawn = 0;
    bool relative = false;
    bool penDown = false;
    auto it = command.globalMatch(m_text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).toUpper();
        if (name == QLatin1String("PA"))
            relative = false;
        else if (name == QLatin1String("PR"))
            relative = true;
        else if (name == QLatin1String("PU"))
            penDown = false;
        else if (name == QLatin1String("PD"))
            penDown = true;
        else if (name == QLatin1String("IN")) {
            relative = false;
            penDown = false;
            continue;
        } else
            continue;
        QList<double> values;
        auto numbers = number.globalMatch(match.captured(2));
        while (numbers.hasNext())
            values.append(numbers.next().captured(0).toDouble());
        // Takes the numbers as x,y pairs. A last number without a partner is dropped, and a
        // command without coordinates changes only the mode or the pen.
        for (int i = 0; i + 1 < values.size(); i += 2) {
            const double nx = relative ? x + values.at(i) : values.at(i);
            const double ny = relative ? y + values.at(i + 1) : values.at(i + 1);
            // The length needs the old position, so it is added before x and y move on.
            if (penDown)
                drawn += std::hypot(nx - x, ny - y);
            x = nx;
            y = ny;
            minX = qMin(minX, x);
            maxX = qMax(maxX, x);
            minY = qMin(minY, y);
            maxY = qMax(maxY, y);
        }
    }
    // Rounds up, so no size is understated: "PU0,0;PD400,0;" gives 400 / 40 = 10 mm, while 401
    // units give 11 mm.
    m_width = int(std::ceil((maxX - minX) / UnitsPerMm));
    m_height = int(std::ceil((maxY - minY) / UnitsPerMm));
    m_pathLength = int(std::ceil(drawn / UnitsPerMm));
}
