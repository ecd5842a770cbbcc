// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltparser.h"

#include <QtCore/QVector>

#include <cctype>
#include <cmath>

void PltExtent::add(const QPointF &p)
{
    if (empty) {
        left = right = p.x();
        bottom = top = p.y();
        empty = false;
        return;
    }
    left = qMin(left, p.x());
    right = qMax(right, p.x());
    bottom = qMin(bottom, p.y());
    top = qMax(top, p.y());
}

namespace {

constexpr char Etx = '\x03';
// HP-GL's number range; anything larger is not a coordinate but a broken file.
constexpr double NumberLimit = 1073741823.0;
// P1 and P2 when the job sets none: an A0 sheet, as the independent renderer hp2xx assumes,
// so that sizes of jobs scaled without IP agree with it.
const QPointF DefaultP1(0, 0);
const QPointF DefaultP2(33600, 47520);
// Terminators for a label ended by ETX, most unusual in text first. Never ";" (it ends DT
// itself) nor a control byte.
const char TerminatorChoices[] = "~|^`_@#$%&*+=<>?!\\{}[]\"'/:.,-()0123456789"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isSeparator(char c)
{
    return c == ',' || isBlank(c);
}

bool startsNumber(char c)
{
    return std::isdigit(uchar(c)) || c == '+' || c == '-' || c == '.';
}

QString describeByte(char c)
{
    const uchar u = uchar(c);
    if (u < 0x20 || u == 0x7f)
        return QStringLiteral("control byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
    if (u >= 0x80)
        return QStringLiteral("byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
    return QStringLiteral("\"%1\"").arg(QLatin1Char(c));
}

class Reader
{
public:
    Reader(const QByteArray &in, const PltParser::MoveSink &sink, PltParser::Result &result)
        : m_in(in), m_sink(sink), m_r(result)
    {
        resetGraphics();
    }

    bool run();

private:
    bool atEnd() const { return m_pos >= m_in.size(); }
    char peek() const { return atEnd() ? '\0' : m_in.at(m_pos); }
    bool fail(qint64 at, const QString &what);
    void copyTo(int end);

    bool escape();
    bool command();
    bool parametersEnd();
    bool numbers(QVector<double> *values, int max, const QByteArray &name);
    bool number(double *value);
    bool moves(const QByteArray &name);
    bool skipParameters();
    bool skipToSemicolon();
    bool terminatorCommand();
    bool symbolMode();
    bool label();

    void resetGraphics();
    void updateScale();
    void moveTo(const QPointF &target);
    QPointF toPlotter(double x, double y) const;

    const QByteArray &m_in;
    const PltParser::MoveSink &m_sink;
    PltParser::Result &m_r;
    int m_pos = 0;
    int m_copied = 0; // m_in up to here is in the job

    QPointF m_pen;
    bool m_down = false;
    bool m_relative = false;
    bool m_penSelected = true;
    QPointF m_p1, m_p2;
    bool m_scaled = false;
    QVector<double> m_sc;
    double m_ax = 1, m_bx = 0, m_ay = 1, m_by = 0;
    char m_terminator = Etx; // what ends a label in the file
    char m_machineTerminator = Etx; // what ends one on the machine, after our DT commands

    int m_escapes = 0;
    int m_labelsRewritten = 0;
    int m_labelsDropped = 0;
};

bool Reader::fail(qint64 at, const QString &what)
{
    m_r.errorOffset = at;
    m_r.error = QStringLiteral("%1 at offset %2").arg(what).arg(at);
    return false;
}

void Reader::copyTo(int end)
{
    m_r.job.append(m_in.constData() + m_copied, end - m_copied);
    m_copied = end;
}

void Reader::resetGraphics()
{
    m_down = false;
    m_relative = false;
    m_p1 = DefaultP1;
    m_p2 = DefaultP2;
    m_scaled = false;
    updateScale();
    m_terminator = Etx;
    m_machineTerminator = Etx;
}

void Reader::updateScale()
{
    if (!m_scaled) {
        m_ax = m_ay = 1;
        m_bx = m_by = 0;
        return;
    }
    const double type = m_sc.size() >= 5 ? m_sc.at(4) : 0;
    if (type == 2) {
        // Point factor: user xmin at P1, the factors in plotter units per user unit.
        m_ax = m_sc.at(1);
        m_ay = m_sc.at(3);
        m_bx = m_p1.x() - m_sc.at(0) * m_ax;
        m_by = m_p1.y() - m_sc.at(2) * m_ay;
        return;
    }
    const double spanX = m_p2.x() - m_p1.x();
    const double spanY = m_p2.y() - m_p1.y();
    m_ax = spanX / (m_sc.at(1) - m_sc.at(0));
    m_ay = spanY / (m_sc.at(3) - m_sc.at(2));
    double shiftX = 0, shiftY = 0;
    if (type == 1) {
        // Isotropic: the smaller factor on both axes; the room left over is shared out by the
        // left and bottom percentages.
        const double s = qMin(std::abs(m_ax), std::abs(m_ay));
        const double left = m_sc.size() >= 6 ? m_sc.at(5) : 50;
        const double bottom = m_sc.size() >= 7 ? m_sc.at(6) : 50;
        shiftX = (std::abs(spanX) - s * std::abs(m_sc.at(1) - m_sc.at(0))) * left / 100
            * (spanX < 0 ? -1 : 1);
        shiftY = (std::abs(spanY) - s * std::abs(m_sc.at(3) - m_sc.at(2))) * bottom / 100
            * (spanY < 0 ? -1 : 1);
        m_ax = m_ax < 0 ? -s : s;
        m_ay = m_ay < 0 ? -s : s;
    }
    m_bx = m_p1.x() + shiftX - m_sc.at(0) * m_ax;
    m_by = m_p1.y() + shiftY - m_sc.at(2) * m_ay;
}

QPointF Reader::toPlotter(double x, double y) const
{
    if (m_relative)
        return m_pen + QPointF(x * m_ax, y * m_ay);
    return QPointF(x * m_ax + m_bx, y * m_ay + m_by);
}

void Reader::moveTo(const QPointF &target)
{
    const QPointF from = m_pen / PltParser::UnitsPerMm;
    const QPointF to = target / PltParser::UnitsPerMm;
    const bool cut = m_down && m_penSelected;
    m_r.reach.add(to);
    if (cut) {
        m_r.cut.add(from);
        m_r.cut.add(to);
        m_r.pathLengthMm += QLineF(from, to).length();
    }
    if (m_sink)
        m_sink(QLineF(from, to), cut);
    m_pen = target;
}

bool Reader::run()
{
    while (!atEnd()) {
        const char c = peek();
        if (isBlank(c) || c == ';') {
            ++m_pos;
        } else if (c == '\x1b') {
            if (!escape())
                return false;
        } else if (isLetter(c)) {
            if (!command())
                return false;
        } else {
            return fail(m_pos, describeByte(c));
        }
    }
    copyTo(m_in.size());
    if (m_escapes > 0)
        m_r.notes.append(QStringLiteral("removed %1 serial-plotter escape sequence%2 (ESC \".\"); "
                                        "they only set up a plotter's serial line")
                             .arg(m_escapes)
                             .arg(m_escapes == 1 ? "" : "s"));
    if (m_labelsRewritten > 0)
        m_r.notes.append(QStringLiteral("%1 %2 ended by ETX now %3 with a terminator set by DT, "
                                        "as the device frame cannot carry ETX")
                             .arg(m_labelsRewritten)
                             .arg(m_labelsRewritten == 1 ? "label" : "labels")
                             .arg(m_labelsRewritten == 1 ? "ends" : "end"));
    if (m_labelsDropped > 0)
        m_r.notes.append(QStringLiteral("warning: dropped %1 label%2 that the device frame "
                                        "cannot carry")
                             .arg(m_labelsDropped)
                             .arg(m_labelsDropped == 1 ? "" : "s"));
    return true;
}

// ESC "." and one letter; those that take parameters have digits and ";" up to a ":".
bool Reader::escape()
{
    const int start = m_pos;
    if (m_pos + 2 >= m_in.size() || m_in.at(m_pos + 1) != '.')
        return fail(start,
                    QStringLiteral("escape sequence that is not a serial-plotter "
                                   "instruction (ESC \".\")"));
    const char instruction = m_in.at(m_pos + 2);
    if (instruction < '(' || instruction > 'Z')
        return fail(start,
                    QStringLiteral("unknown serial-plotter instruction ESC \".\" %1")
                        .arg(describeByte(instruction)));
    m_pos += 3;
    while (!atEnd() && (std::isdigit(uchar(peek())) || peek() == ';'))
        ++m_pos;
    if (peek() == ':')
        ++m_pos;
    copyTo(start);
    m_copied = m_pos;
    ++m_escapes;
    return true;
}

bool Reader::command()
{
    const int start = m_pos;
    if (m_pos + 1 >= m_in.size() || !isLetter(m_in.at(m_pos + 1)))
        return fail(start,
                    QStringLiteral("\"%1\", which is not an HP-GL command")
                        .arg(QString::fromLatin1(m_in.mid(m_pos, 2))));
    const QByteArray name = m_in.mid(m_pos, 2).toUpper();
    m_pos += 2;
    if (name == "PU" || name == "PD" || name == "PA" || name == "PR") {
        if (name == "PU" || name == "PD")
            m_down = name == "PD";
        else
            m_relative = name == "PR";
        return moves(name);
    }
    QVector<double> values;
    if (name == "IN") {
        if (!numbers(&values, 1, name))
            return false;
        resetGraphics();
        return true;
    }
    if (name == "SP") {
        if (!numbers(&values, 1, name))
            return false;
        m_penSelected = values.isEmpty() || values.first() != 0;
        return true;
    }
    if (name == "IP") {
        if (!numbers(&values, 4, name))
            return false;
        if (values.size() == 1 || values.size() == 3)
            return fail(
                start,
                QStringLiteral("IP with %1 numbers (it takes 0, 2 or 4)").arg(values.size()));
        const QPointF span = m_p2 - m_p1;
        m_p1 = values.isEmpty() ? DefaultP1 : QPointF(values.at(0), values.at(1));
        m_p2 = values.isEmpty()  ? DefaultP2
            : values.size() == 2 ? m_p1 + span
                                 : QPointF(values.at(2), values.at(3));
        updateScale();
        return true;
    }
    if (name == "SC") {
        if (!numbers(&values, 7, name))
            return false;
        if (values.isEmpty()) {
            m_scaled = false;
            updateScale();
            return true;
        }
        if (values.size() < 4 || values.size() == 6)
            return fail(
                start,
                QStringLiteral("SC with %1 numbers (it takes 0, 4, 5 or 7)").arg(values.size()));
        const double type = values.size() >= 5 ? values.at(4) : 0;
        if (type != 0 && type != 1 && type != 2)
            return fail(start, QStringLiteral("SC of type %1 (types are 0, 1 and 2)").arg(type));
        if (type != 2 && (values.at(0) == values.at(1) || values.at(2) == values.at(3)))
            return fail(start, QStringLiteral("SC with an empty range"));
        if (type == 2 && (values.at(1) == 0 || values.at(3) == 0))
            return fail(start, QStringLiteral("SC with a zero factor"));
        m_sc = values;
        m_scaled = true;
        updateScale();
        return true;
    }
    if (name == "LB" || name == "BL")
        return label();
    if (name == "DT")
        return terminatorCommand();
    if (name == "SM")
        return symbolMode();
    // Encoded polylines carry letters and punctuation up to their ";".
    if (name == "PE")
        return skipToSemicolon();
    return skipParameters();
}

bool Reader::number(double *value)
{
    const int start = m_pos;
    if (peek() == '+' || peek() == '-')
        ++m_pos;
    const int digitsAt = m_pos;
    while (!atEnd() && std::isdigit(uchar(peek())))
        ++m_pos;
    int digits = m_pos - digitsAt;
    if (peek() == '.') {
        ++m_pos;
        const int fractionAt = m_pos;
        while (!atEnd() && std::isdigit(uchar(peek())))
            ++m_pos;
        digits += m_pos - fractionAt;
    }
    if (digits == 0)
        return fail(start, QStringLiteral("a sign or point without digits"));
    bool ok = false;
    *value = QByteArray::fromRawData(m_in.constData() + start, m_pos - start).toDouble(&ok);
    if (!ok || std::abs(*value) > NumberLimit)
        return fail(start, QStringLiteral("a number beyond HP-GL's range"));
    return true;
}

// Skips separators; true at the end of a command's parameters: ";" (taken), the next command
// or escape (left), the end of the job.
bool Reader::parametersEnd()
{
    while (!atEnd() && isSeparator(peek()))
        ++m_pos;
    if (atEnd() || isLetter(peek()) || peek() == '\x1b')
        return true;
    if (peek() == ';') {
        ++m_pos;
        return true;
    }
    return false;
}

// A command's numbers: up to ";" (taken) or the next command (left). At most max are kept;
// more refuse the job.
bool Reader::numbers(QVector<double> *values, int max, const QByteArray &name)
{
    forever {
        if (parametersEnd())
            return true;
        if (!startsNumber(peek()))
            return fail(m_pos, describeByte(peek()));
        if (values->size() == max)
            return fail(m_pos,
                        QStringLiteral("%1 with more than %2 numbers")
                            .arg(QString::fromLatin1(name))
                            .arg(max));
        double value = 0;
        if (!number(&value))
            return false;
        values->append(value);
    }
}

// Coordinate pairs, taken as they come so that a long polyline needs no memory.
bool Reader::moves(const QByteArray &name)
{
    forever {
        if (parametersEnd())
            return true;
        const int pairAt = m_pos;
        if (!startsNumber(peek()))
            return fail(m_pos, describeByte(peek()));
        double x = 0, y = 0;
        if (!number(&x))
            return false;
        while (!atEnd() && isSeparator(peek()))
            ++m_pos;
        const char next = peek();
        if (atEnd() || isLetter(next) || next == ';' || next == '\x1b')
            return fail(pairAt,
                        QStringLiteral("%1 with an x and no y").arg(QString::fromLatin1(name)));
        if (!startsNumber(next))
            return fail(m_pos, describeByte(next));
        if (!number(&y))
            return false;
        moveTo(toPlotter(x, y));
    }
}

// A command this parser does not measure: numbers up to ";" or the next command.
bool Reader::skipParameters()
{
    while (!atEnd()) {
        const char c = peek();
        if (isLetter(c) || c == '\x1b')
            return true;
        ++m_pos;
        if (c == ';')
            return true;
        if (!startsNumber(c) && !isSeparator(c))
            return fail(m_pos - 1, describeByte(c));
    }
    return true;
}

bool Reader::skipToSemicolon()
{
    while (!atEnd()) {
        const char c = peek();
        if (uchar(c) < 0x20 && !isBlank(c))
            return fail(m_pos, describeByte(c));
        ++m_pos;
        if (c == ';')
            return true;
    }
    return true;
}

// DT t[,mode]; : t ends the labels that follow; "DT;" brings ETX back.
bool Reader::terminatorCommand()
{
    const int start = m_pos - 2;
    if (atEnd() || peek() == ';') {
        if (!atEnd())
            ++m_pos;
        m_terminator = m_machineTerminator = Etx;
        return true;
    }
    const char t = peek();
    ++m_pos;
    if (peek() == ',') {
        ++m_pos;
        if (peek() == '0' || peek() == '1')
            ++m_pos;
    }
    if (peek() == ';')
        ++m_pos;
    if (t == Etx) {
        // The same as "DT;", which the frame can carry.
        copyTo(start);
        m_r.job.append("DT;");
        m_copied = m_pos;
    } else if (uchar(t) < 0x20 || t == '\x7f') {
        return fail(start + 2, describeByte(t) + QStringLiteral(" as label terminator"));
    }
    m_terminator = m_machineTerminator = t;
    return true;
}

// SM c; draws c at every point; "SM;" ends that. c is taken as it is.
bool Reader::symbolMode()
{
    if (!atEnd() && peek() != ';') {
        if (uchar(peek()) < 0x21 || peek() == '\x7f')
            return fail(m_pos, describeByte(peek()) + QStringLiteral(" as symbol"));
        ++m_pos;
    }
    if (peek() == ';')
        ++m_pos;
    return true;
}

bool Reader::label()
{
    const int start = m_pos - 2;
    const int end = m_in.indexOf(m_terminator, m_pos);
    const QByteArray text = m_in.mid(m_pos, end < 0 ? -1 : end - m_pos);
    const bool carriable
        = end >= 0 && !text.contains('\x02') && !text.contains(Etx) && !text.contains('\0');
    m_pos = end < 0 ? m_in.size() : end + 1;
    if (!carriable) {
        copyTo(start);
        m_copied = m_pos;
        ++m_labelsDropped;
        return true;
    }
    if (m_terminator != Etx)
        return true;
    char chosen = 0;
    if (m_machineTerminator != Etx && !text.contains(m_machineTerminator)) {
        chosen = m_machineTerminator;
    } else {
        for (const char *t = TerminatorChoices; *t; ++t) {
            if (!text.contains(*t)) {
                chosen = *t;
                break;
            }
        }
    }
    copyTo(start);
    m_copied = m_pos;
    if (!chosen) {
        ++m_labelsDropped;
        return true;
    }
    if (chosen != m_machineTerminator) {
        // Mode 1: the terminator ends the label without being drawn.
        m_r.job.append("DT").append(chosen).append(",1;");
        m_machineTerminator = chosen;
    }
    m_r.job.append(m_in.mid(start, 2)).append(text).append(chosen);
    ++m_labelsRewritten;
    return true;
}

} // namespace

PltParser::Result PltParser::parse(const QByteArray &bytes, const MoveSink &sink)
{
    Result result;
    Reader reader(bytes, sink, result);
    result.ok = reader.run();
    if (!result.ok) {
        result.job.clear();
        result.cut = PltExtent();
        result.reach = PltExtent();
        result.pathLengthMm = 0;
        result.notes.clear();
    }
    return result;
}
