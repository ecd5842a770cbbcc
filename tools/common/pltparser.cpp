// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltparser.h"

#include "pltparserplotter.h"

#include <cctype>
#include <cmath>

// Reads an HP-GL job from start to end, measuring what it draws and building the bytes to send.
// Reader walks the input and turns commands into calls on a PltPlotter, which holds the drawing
// state and gathers the figures. The output consists of untouched ranges of the input, with some
// pieces between them left out or rewritten, so changes have to be made in input order. The first
// thing Reader cannot accept stops it through fail(), and parse() then returns the error without a
// job. After a full read, finish() completes the output and the notes.
void PltExtent::add(const QPointF &p)
{
    // The first point sets all four sides; starting from zeros would pull the origin into the
    // extent.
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

void PltExtent::unite(const PltExtent &other)
{
    // An empty extent has no sides worth adding: they would stretch this one to a point that
    // nothing visits. Otherwise two opposite corners carry the whole box.
    if (other.empty)
        return;
    add(QPointF(other.left, other.bottom));
    add(QPointF(other.right, other.top));
}

namespace {

// HP-GL's default end of a label. The device frame cannot carry it, so label() and
// terminatorCommand() put something else in its place.
constexpr char Etx = '\x03';
// HP-GL's number range; anything larger is not a coordinate but a broken file.
constexpr double NumberLimit = 1073741823.0;
// A buffered label longer than a plotter's label buffer is not a real job.
constexpr int MaxBufferedLabel = 1024;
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Judges the first byte only. number() stops at a byte that does not belong to it, so "10-5" reads
// as 10 and -5 without a separator between them.
bool startsNumber(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.';
}

QString describeByte(char c)
{
    // Taken as unsigned first: where char is signed, a byte such as 0xe4 is negative and would
    // pass for a control byte.
    const uchar u = uchar(c);
    if (u < 0x20 || u == 0x7f)
        return QStringLiteral("control byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
    if (u >= 0x80)
        return QStringLiteral("byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
    return QStringLiteral("\"%1\"").arg(QLatin1Char(c));
}

QString plural(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The counts behind the notes of one job.
struct Counts
{
    int serialEscapes = 0;
    int printerEscapes = 0;
    int labelsRewritten = 0;
    int labelsDropped = 0;
    int labelsEndedAtSemicolon = 0;
    int fills = 0;
    // Command names, entered once however often the job uses them.
    QStringList unmeasured;
};

// Holds references, so the input, plotter, result and counts have to outlive it. A step that
// returns false has already recorded its error through fail(), and its caller just returns false
// too. The input before m_copied is settled for the output; the stretch from there to m_pos is
// still to be copied or dropped.
class Reader
{
public:
    Reader(const QByteArray &in, PltPlotter &plotter, PltParser::Result &result, Counts &counts)
        : m_in(in), m_end(int(in.size())), m_plotter(plotter), m_r(result), m_counts(counts)
    { }

    bool run();
    void finish();

private:
    bool atEnd() const { return m_pos >= m_end; }
    // Gives a zero byte at the end, which is no letter, digit or separator. A zero byte in the
    // input looks the same, so code that must tell them apart asks atEnd() as well.
    char peek() const { return atEnd() ? '\0' : m_in.at(m_pos); }
    bool fail(qint64 at, const QString &what);
    void copyTo(int end);
    void drop(int start);

    bool escape();
    bool command();
    bool parametersEnd();
    bool numbers(QVector<double> *values, int max, const QByteArray &name);
    bool number(double *value);
    bool pairs(const QByteArray &name, int group, const std::function<void(const double *)> &take);
    bool skipParameters();
    bool encodedPolyline();
    bool encodedNumber(bool sevenBit, int fractionBits, double *value);
    bool comment();
    bool terminatorCommand();
    bool symbolMode();
    bool label(bool buffered);
    bool polygonMode(int start);
    void drawPolygon();
    bool countOf(const QVector<double> &values, std::initializer_list<int> counts, int start,
                 const QByteArray &name);

    const QByteArray &m_in;
    // The end of the whole input or, in a replay, the start of PM2. A search over m_in can find
    // bytes past it, so label() and comment() check their hits against it.
    int m_end;
    PltPlotter &m_plotter;
    PltParser::Result &m_r;
    Counts &m_counts;
    int m_pos = 0;
    int m_copied = 0; // m_in up to here is in the job
    bool m_replay = false; // drawing a polygon again: no text, no notes

    char m_terminator = Etx; // what ends a label in the file
    char m_machineTerminator = Etx; // what ends one on the machine, after our DT commands
    // The label buffer of BL, as a range of the input.
    int m_bufferedAt = 0;
    // Zero until a BL is read and again after IN. The text stays in the input and is not copied,
    // which holds because the input does not change while it is read.
    int m_bufferedLength = 0;

    // The polygon buffer: the range of the input between PM0 and PM2 and the plotter as it
    // was at PM0, drawn again by EP and FP; measured once, its figures kept for the next.
    struct Polygon
    {
        bool defined = false;
        int from = 0, to = 0;
        // The terminator as it was at PM0: a DT read later must not change where the labels of the
        // polygon end in a replay.
        char terminator = Etx;
        PltPlotter::State atStart;
        bool measured = false;
        PltMeasure measure;
    } m_polygon;
};

// The false it returns lets a method record the error and leave in one statement.
bool Reader::fail(qint64 at, const QString &what)
{
    m_r.errorOffset = at;
    m_r.error = QStringLiteral("%1 at offset %2").arg(what).arg(at);
    return false;
}

void Reader::copyTo(int end)
{
    // The first pass has already settled this range for the output; a replay only measures.
    if (m_replay)
        return;
    m_r.job.append(m_in.constData() + m_copied, end - m_copied);
    m_copied = end;
}

// Leaves m_in from start to m_pos out of the job.
void Reader::drop(int start)
{
    // The bytes before the gap go out first, then the gap is skipped. With an escape in bytes 5 to
    // 7, copyTo(5) writes bytes 0 to 4 and m_copied becomes 8, where the next copy starts.
    copyTo(start);
    m_copied = m_pos;
}

// Decides by the first byte between commands. Every branch moves m_pos on or fails, so the loop
// ends. A digit here is an error, since a command takes its own parameters.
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
    return true;
}

// Runs once, after run() has succeeded: it adds the input left since the last change, then turns
// the counts into notes. Counts of zero leave no note.
void Reader::finish()
{
    // A job that needed no change is handed on as it is, without a copy.
    if (m_copied == 0 && m_r.job.isEmpty())
        m_r.job = m_in;
    else
        copyTo(int(m_in.size()));
    const Counts &c = m_counts;
    QStringList &notes = m_r.notes;
    if (c.serialEscapes > 0)
        notes.append(QStringLiteral("removed %1 (ESC \".\"); they only set up a plotter's "
                                    "serial line")
                         .arg(plural(c.serialEscapes, "serial-plotter escape sequence",
                                     "serial-plotter escape sequences")));
    if (c.printerEscapes > 0)
        notes.append(QStringLiteral("removed %1 (ESC E, ESC \"%\"); they only switch a printer's "
                                    "language")
                         .arg(plural(c.printerEscapes, "printer escape sequence",
                                     "printer escape sequences")));
    if (c.labelsRewritten > 0)
        notes.append(QStringLiteral("%1 ended by ETX now %2 with a terminator set by DT, as the "
                                    "device frame cannot carry ETX")
                         .arg(plural(c.labelsRewritten, "label", "labels"))
                         .arg(c.labelsRewritten == 1 ? "ends" : "end"));
    if (c.labelsEndedAtSemicolon > 0)
        notes.append(QStringLiteral("%1 without a terminator up to the end of the job now %2 at "
                                    "the first \";\", as the program that wrote %3 meant")
                         .arg(plural(c.labelsEndedAtSemicolon, "label", "labels"))
                         .arg(c.labelsEndedAtSemicolon == 1 ? "ends" : "end")
                         .arg(c.labelsEndedAtSemicolon == 1 ? "it" : "them"));
    if (c.labelsDropped > 0)
        notes.append(QStringLiteral("warning: dropped %1 that the device frame cannot carry")
                         .arg(plural(c.labelsDropped, "label", "labels")));
    const PltPlotter::Tally &t = m_plotter.tally();
    if (t.labelCharacters > 0)
        notes.append(QStringLiteral("the path length leaves out the strokes of %1, which the "
                                    "machine's font draws; the size holds their cells")
                         .arg(plural(t.labelCharacters, "label character", "label characters")));
    if (c.fills > 0)
        notes.append(QStringLiteral("%1 (RA, RR, WG, FP) measured along %2 outline, as a knife "
                                    "cuts %3")
                         .arg(plural(c.fills, "filled shape", "filled shapes"))
                         .arg(c.fills == 1 ? "its" : "their")
                         .arg(c.fills == 1 ? "it" : "them"));
    if (!c.unmeasured.isEmpty())
        notes.append(QStringLiteral("warning: the size and path length leave out what %1 "
                                    "%2, which is not measured")
                         .arg(c.unmeasured.join(QLatin1String(" and ")))
                         .arg(c.unmeasured.size() == 1 ? "draws" : "draw"));
}

// ESC "." and one letter (serial-plotter settings; those with parameters have digits and ";"
// up to a ":"), or a printer's language switch: ESC E, ESC "%" [-] digits and A, B or X.
bool Reader::escape()
{
    const int start = m_pos;
    // Looks ahead without moving. When ESC is the last byte this is zero, which ends in the
    // refusal below.
    const char kind = m_pos + 1 < m_end ? m_in.at(m_pos + 1) : '\0';
    if (kind == 'E') {
        m_pos += 2;
        drop(start);
        ++m_counts.printerEscapes;
        return true;
    }
    if (kind == '%') {
        m_pos += 2;
        if (peek() == '-')
            ++m_pos;
        while (isDigit(peek()))
            ++m_pos;
        // ESC "%-12345X" passes: the minus and the digits are stepped over and X is in the list.
        // With another letter, or none, the job is refused.
        if (peek() != 'A' && peek() != 'B' && peek() != 'X')
            return fail(start, QStringLiteral("escape sequence ESC \"%\" that does not switch "
                                              "to HP-GL"));
        ++m_pos;
        drop(start);
        ++m_counts.printerEscapes;
        return true;
    }
    if (m_pos + 2 >= m_end || kind != '.')
        return fail(start,
                    QStringLiteral("escape sequence that is not a serial-plotter "
                                   "instruction (ESC \".\")"));
    const char instruction = m_in.at(m_pos + 2);
    if (instruction < '(' || instruction > 'Z')
        return fail(start,
                    QStringLiteral("unknown serial-plotter instruction ESC \".\" %1")
                        .arg(describeByte(instruction)));
    m_pos += 3;
    // For ESC ".@1024;2:" this runs over "1024;2" and the colon is taken below. An instruction
    // without parameters stops here at once, though a ";" right behind it goes with it.
    while (!atEnd() && (isDigit(peek()) || peek() == ';'))
        ++m_pos;
    if (peek() == ':')
        ++m_pos;
    drop(start);
    ++m_counts.serialEscapes;
    return true;
}

bool Reader::countOf(const QVector<double> &values, std::initializer_list<int> counts, int start,
                     const QByteArray &name)
{
    // A count in the list passes. Otherwise the list is put into words: three numbers against {0,
    // 2, 4} give "IP with 3 numbers (it takes 0, 2 or 4)".
    for (int n : counts) {
        if (values.size() == n)
            return true;
    }
    QStringList taken;
    for (int n : counts)
        taken.append(QString::number(n));
    const QString last = taken.takeLast();
    return fail(start,
                QStringLiteral("%1 with %2 (it takes %3)")
                    .arg(QString::fromLatin1(name))
                    .arg(plural(int(values.size()), "number", "numbers"))
                    .arg(taken.isEmpty() ? last : taken.join(QLatin1String(", ")) + " or " + last));
}

bool Reader::command()
{
    const int start = m_pos;
    if (m_pos + 1 >= m_end || !isLetter(m_in.at(m_pos + 1)))
        return fail(start,
                    QStringLiteral("\"%1\", which is not an HP-GL command")
                        .arg(QString::fromLatin1(m_in.mid(m_pos, 2))));
    // Upper case serves the comparisons below; the output keeps the letters as the file has them.
    const char a = char(std::toupper(uchar(m_in.at(m_pos))));
    const char b = char(std::toupper(uchar(m_in.at(m_pos + 1))));
    const char letters[2] = {a, b};
    const QByteArray name(letters, 2);
    m_pos += 2;
    PltPlotter &p = m_plotter;

    // Two letters packed into one integer: "PU" is 0x50 and 0x55, so 0x5055.
    switch (a << 8 | b) {
    case 'P' << 8 | 'U':
    case 'P' << 8 | 'D':
        // Set before the points are read, so that PD draws to its own points. Without points the
        // command still changes the pen.
        p.setPenDown(b == 'D');
        return pairs(name, 2, [&p](const double *v) { p.moveTo(v[0], v[1]); });
    case 'P' << 8 | 'A':
    case 'P' << 8 | 'R':
        p.setRelative(b == 'R');
        return pairs(name, 2, [&p](const double *v) { p.moveTo(v[0], v[1]); });
    case 'B' << 8 | 'Z':
    case 'B' << 8 | 'R':
        return pairs(name, 6,
                     [&p, b](const double *v) { p.bezier(b == 'R', v[0], v[1], v[2], v[3], v[4], v[5]); });
    default:
        break;
    }

    if (name == "LB" || name == "BL")
        return label(name == "BL");
    if (name == "DT")
        return terminatorCommand();
    if (name == "SM")
        return symbolMode();
    if (name == "CO")
        return comment();
    if (name == "PE")
        return encodedPolyline();
    if (name == "UC") {
        // The parameters are stepped over and the name is kept for the warning in finish(), once
        // for the whole job.
        if (!m_counts.unmeasured.contains(QString::fromLatin1(name)))
            m_counts.unmeasured.append(QString::fromLatin1(name));
        return skipParameters();
    }

    QVector<double> v;
    auto take = [&](int max) { return numbers(&v, max, name); };
    // Gives the value for a parameter that was left out, so the calls below can pass a full set.
    auto at = [&v](int i, double otherwise) { return v.size() > i ? v.at(i) : otherwise; };
    if (name == "IN") {
        if (!take(1))
            return false;
        p.initialize();
        // IN stays in the job and resets the machine as well. If m_machineTerminator kept its
        // value, label() would reuse a terminator that the machine has forgotten.
        m_terminator = m_machineTerminator = Etx;
        m_polygon = Polygon();
        m_bufferedLength = 0;
        return true;
    }
    if (name == "DF") {
        if (!take(0))
            return false;
        p.defaults();
        // As for IN, but the polygon and the buffered label are kept.
        m_terminator = m_machineTerminator = Etx;
        return true;
    }
    if (name == "SP") {
        if (!take(1))
            return false;
        p.selectPen(v.isEmpty() || v.first() != 0);
        return true;
    }
    if (name == "IP") {
        if (!take(4) || !countOf(v, {0, 2, 4}, start, name))
            return false;
        if (v.isEmpty())
            p.defaultP1P2();
        else if (v.size() == 2)
            p.moveP1P2(QPointF(v.at(0), v.at(1)));
        else
            p.setP1P2(QPointF(v.at(0), v.at(1)), QPointF(v.at(2), v.at(3)));
        return true;
    }
    if (name == "SC") {
        if (!take(7))
            return false;
        if (v.isEmpty()) {
            p.endScaling();
            return true;
        }
        // One, two, three or six numbers come here. None of these counts is in the list, so
        // countOf() fails and words the error.
        if (v.size() < 4 || v.size() == 6)
            return countOf(v, {0, 4, 5, 7}, start, name);
        // Four numbers alone mean type 0.
        const double type = at(4, 0);
        if (type != 0 && type != 1 && type != 2)
            return fail(start, QStringLiteral("SC of type %1 (types are 0, 1 and 2)").arg(type));
        // Types 0 and 1 give the two ends of each axis, and equal ends leave no range to scale by.
        // Type 2 has factors in the second and fourth places instead, so its own check follows.
        if (type != 2 && (v.at(0) == v.at(1) || v.at(2) == v.at(3)))
            return fail(start, QStringLiteral("SC with an empty range"));
        if (type == 2 && (v.at(1) == 0 || v.at(3) == 0))
            return fail(start, QStringLiteral("SC with a zero factor"));
        p.setScaling(v);
        return true;
    }
    if (name == "RO") {
        if (!take(1))
            return false;
        const double angle = at(0, 0);
        // Compared exactly, so 90.5 and -90 are refused. That makes the conversion to int below
        // lose nothing.
        if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
            return fail(start, QStringLiteral("RO of %1 degrees (it takes 0, 90, 180 or 270)")
                                   .arg(angle));
        p.rotate(int(angle));
        return true;
    }
    if (name == "IW") {
        if (!take(4) || !countOf(v, {0, 4}, start, name))
            return false;
        if (v.isEmpty())
            p.endWindow();
        else
            p.setWindow(v.at(0), v.at(1), v.at(2), v.at(3));
        return true;
    }
    if (name == "CI") {
        if (!take(2) || !countOf(v, {1, 2}, start, name))
            return false;
        // A chord angle left out goes to the plotter as 0, as it does for the arcs and wedges
        // below.
        p.circle(v.at(0), at(1, 0));
        return true;
    }
    if (name == "AA" || name == "AR") {
        if (!take(4) || !countOf(v, {3, 4}, start, name))
            return false;
        p.arc(name == "AR", v.at(0), v.at(1), v.at(2), at(3, 0));
        return true;
    }
    if (name == "AT" || name == "RT") {
        if (!take(5) || !countOf(v, {4, 5}, start, name))
            return false;
        p.threePointArc(name == "RT", v.at(0), v.at(1), v.at(2), v.at(3), at(4, 0));
        return true;
    }
    if (name == "EA" || name == "ER" || name == "RA" || name == "RR") {
        if (!take(2) || !countOf(v, {2}, start, name))
            return false;
        // RA and RR fill, EA and ER draw the outline. Both are measured by the same call, so the
        // difference matters for the note alone.
        if (a == 'R')
            ++m_counts.fills;
        p.rectangle(b == 'R', v.at(0), v.at(1));
        return true;
    }
    if (name == "EW" || name == "WG") {
        if (!take(4) || !countOf(v, {3, 4}, start, name))
            return false;
        if (name == "WG")
            ++m_counts.fills;
        p.wedge(v.at(0), v.at(1), v.at(2), at(3, 0));
        return true;
    }
    if (name == "PM")
        return polygonMode(start);
    if (name == "EP" || name == "FP") {
        if (!take(1))
            return false;
        if (name == "FP")
            ++m_counts.fills;
        drawPolygon();
        return true;
    }
    if (name == "XT" || name == "YT") {
        if (!take(0))
            return false;
        p.tick(name == "XT");
        return true;
    }
    if (name == "TL") {
        if (!take(2))
            return false;
        // "TL;" gives 0.5 for both lengths, while "TL2;" gives 2 for the first and 0 for the
        // second.
        p.setTickLengths(at(0, 0.5), at(1, v.isEmpty() ? 0.5 : 0));
        return true;
    }
    if (name == "SI" || name == "SR") {
        if (!take(2) || !countOf(v, {0, 2}, start, name))
            return false;
        if (v.isEmpty())
            p.defaultCharacterSize(name == "SR");
        else
            p.setCharacterSize(name == "SR", v.at(0), v.at(1));
        return true;
    }
    if (name == "DI" || name == "DR") {
        if (!take(2) || !countOf(v, {0, 2}, start, name))
            return false;
        // Without numbers the direction is 1, 0: text along the x axis.
        p.setDirection(name == "DR", at(0, 1), at(1, 0));
        return true;
    }
    if (name == "SL") {
        if (!take(1))
            return false;
        p.setSlant(at(0, 0));
        return true;
    }
    if (name == "ES") {
        if (!take(2))
            return false;
        p.setExtraSpace(at(0, 0), at(1, 0));
        return true;
    }
    if (name == "LO") {
        if (!take(1))
            return false;
        p.setLabelOrigin(int(at(0, 1)));
        return true;
    }
    if (name == "CP") {
        if (!take(2) || !countOf(v, {0, 2}, start, name))
            return false;
        if (v.isEmpty())
            p.carriageReturn();
        else
            p.characterPlot(v.at(0), v.at(1));
        return true;
    }
    if (name == "PB") {
        if (!take(0))
            return false;
        p.label(m_in.constData() + m_bufferedAt, m_bufferedLength);
        return true;
    }
    // Two letters not handled above count as a command without effect on the measure. Its
    // parameters are stepped over and its bytes stay in the job.
    return skipParameters();
}

bool Reader::number(double *value)
{
    const int start = m_pos;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++m_pos;
    }
    // Digits are summed as they come; a number too long for that goes the slow way.
    qint64 whole = 0;
    // Counts digits on both sides of the point, which decides below whether the quick sum can be
    // used.
    int digits = 0;
    while (!atEnd() && isDigit(peek())) {
        // Fifteen digits fit a qint64 with room to spare. Further digits are counted but not
        // added, so the sum cannot overflow.
        if (digits < 15)
            whole = whole * 10 + (peek() - '0');
        ++digits;
        ++m_pos;
    }
    double fraction = 0;
    if (peek() == '.') {
        ++m_pos;
        double scale = 0.1;
        while (!atEnd() && isDigit(peek())) {
            fraction += (peek() - '0') * scale;
            scale /= 10;
            ++digits;
            ++m_pos;
        }
    }
    if (digits == 0)
        return fail(start, QStringLiteral("a sign or point without digits"));
    // For "-12.5" whole is 12 and fraction 5 * 0.1, so v is 12.5; the sign comes last.
    double v = double(whole) + fraction;
    // With this many digits the text is converted again in one go. It includes the sign, which
    // abs() removes because it is applied below.
    if (digits >= 15)
        v = std::abs(QByteArray::fromRawData(m_in.constData() + start, m_pos - start).toDouble());
    // Written as a negation so that a value that is not a number fails too. The magnitude is
    // tested, so the limit holds for both signs.
    if (!(v <= NumberLimit))
        return fail(start, QStringLiteral("a number beyond HP-GL's range"));
    *value = negative ? -v : v;
    return true;
}

// Skips separators; true at the end of a command's parameters: ";" (taken), the next command
// or escape (left), the end of the job.
bool Reader::parametersEnd()
{
    // A run of separators counts as one: "1,,2" and "1 , 2" both hold two numbers, and no
    // parameter can be left empty.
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
        if (values->size() == max) {
            if (max == 0)
                return fail(m_pos, QStringLiteral("%1 with numbers").arg(QString::fromLatin1(name)));
            // Tested before the number is read, so the offset points at the first one too many.
            return fail(m_pos,
                        QStringLiteral("%1 with more than %2")
                            .arg(QString::fromLatin1(name))
                            .arg(plural(max, "number", "numbers")));
        }
        double value = 0;
        if (!number(&value))
            return false;
        values->append(value);
    }
}

// Groups of numbers taken as they come, so that a long polyline needs no memory: pairs for
// moves, six for Bezier curves. An incomplete group refuses the job.
bool Reader::pairs(const QByteArray &name, int group,
                   const std::function<void(const double *)> &take)
{
    // Holds the larger of the two group sizes in use; a larger group needs more room here.
    double v[6];
    forever {
        if (parametersEnd())
            return true;
        const int groupAt = m_pos;
        for (int i = 0; i < group; ++i) {
            // parametersEnd() has cleared the way to the first number, so a job may end there but
            // not inside a group. "PA1,2,3;" passes on (1, 2) and then fails at the offset of the
            // 3. The plotter keeps the earlier move, but parse() hands out no figures after a
            // failure.
            if (i > 0) {
                while (!atEnd() && isSeparator(peek()))
                    ++m_pos;
                const char next = peek();
                if (atEnd() || isLetter(next) || next == ';' || next == '\x1b') {
                    if (group == 2)
                        return fail(groupAt, QStringLiteral("%1 with an x and no y")
                                                 .arg(QString::fromLatin1(name)));
                    return fail(groupAt, QStringLiteral("%1 with %2 numbers, not a multiple of %3")
                                             .arg(QString::fromLatin1(name))
                                             .arg(i)
                                             .arg(group));
                }
            }
            if (!startsNumber(peek()))
                return fail(m_pos, describeByte(peek()));
            if (!number(&v[i]))
                return false;
        }
        take(v);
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
        // Bytes are judged singly, without forming numbers, so "1.2.3" passes. The byte is already
        // taken, so its offset is one back.
        if (!startsNumber(c) && !isSeparator(c))
            return fail(m_pos - 1, describeByte(c));
    }
    return true;
}

// PE: a polyline in base-64 digits (base 32 after the flag "7"), up to ";". Each number is a
// run of digits, least significant first, ended by a terminating digit; its lowest bit is the
// sign. Flags: ":" pen number, "<" the next point is a move with the pen up, ">" fraction bits
// of the numbers that follow, "=" the next point is absolute; every other point is relative,
// with the pen down.
bool Reader::encodedPolyline()
{
    bool sevenBit = false, penUp = false, absolute = false;
    int fractionBits = 0;
    // "7" is a flag as the very first byte after PE only. Later it is refused, as its code 55 lies
    // below the digits, which start at 63.
    bool first = true;
    while (!atEnd()) {
        const char c = peek();
        const uchar u = uchar(c);
        if (c == ';') {
            ++m_pos;
            return true;
        }
        if (c == '7' && first) {
            sevenBit = true;
            ++m_pos;
        } else if (c == ':' || c == '>') {
            ++m_pos;
            double v = 0;
            // Pen numbers and bit counts are whole, so the fraction bits in force for coordinates
            // do not apply to them.
            if (!encodedNumber(sevenBit, 0, &v))
                return false;
            if (c == ':')
                m_plotter.selectPen(v != 0);
            else if (v < 0 || v > 26)
                return fail(m_pos - 1, QStringLiteral("PE with %1 fraction bits").arg(v));
            else
                fractionBits = int(v);
        } else if (c == '<') {
            penUp = true;
            ++m_pos;
        } else if (c == '=') {
            absolute = true;
            ++m_pos;
        } else if (u >= 63 && u != 0x7f) {
            // The flags have codes 58 to 62, below every digit, so a byte that gets here starts a
            // number. Coordinates come in pairs, and y must follow x directly: a blank between
            // them is refused by encodedNumber().
            double x = 0, y = 0;
            if (!encodedNumber(sevenBit, fractionBits, &x))
                return false;
            if (!encodedNumber(sevenBit, fractionBits, &y))
                return false;
            m_plotter.encodedMove(!penUp, absolute, x, y);
            // Both flags hold for one point. The next one is relative and drawn unless it brings
            // its own.
            penUp = absolute = false;
        } else if (isBlank(c)) {
            ++m_pos;
        } else {
            return fail(m_pos, describeByte(c) + QStringLiteral(" in an encoded polyline (PE)"));
        }
        first = false;
    }
    return true;
}

bool Reader::encodedNumber(bool sevenBit, int fractionBits, double *value)
{
    const int start = m_pos;
    const int base = sevenBit ? 32 : 64;
    // The last digit of a number comes from a second range, which is how its end is known: 191 to
    // 254 in base 64, 95 to 126 in base 32.
    const uchar endsAt = sevenBit ? 95 : 191;
    double magnitude = 0, scale = 1;
    forever {
        if (atEnd())
            return fail(start, QStringLiteral("an encoded number (PE) without its last digit"));
        const uchar u = uchar(peek());
        int digit = -1;
        bool last = false;
        if (u >= 63 && u < 63 + base) {
            digit = u - 63;
        } else if (u >= endsAt && u < endsAt + base) {
            digit = u - endsAt;
            last = true;
        }
        if (digit < 0)
            return fail(m_pos, describeByte(char(u)) + QStringLiteral(" in an encoded number (PE)"));
        ++m_pos;
        magnitude += digit * scale;
        scale *= base;
        if (magnitude > 2 * NumberLimit * (1 << fractionBits) + 1)
            return fail(start, QStringLiteral("a number beyond HP-GL's range"));
        if (last)
            break;
    }
    // In base 64, bytes 71 and 194 are the digits 8 and 3, so the magnitude is 8 + 3 * 64 = 200.
    // Halved it is 100, and the even magnitude makes it positive; 201 would be -100. With one
    // fraction bit the result is 50.
    const double whole = std::floor(magnitude / 2);
    const bool negative = magnitude - 2 * whole != 0;
    *value = (negative ? -whole : whole) / double(1 << fractionBits);
    return true;
}

// CO "text": a comment, carried as it is.
bool Reader::comment()
{
    while (!atEnd() && isSeparator(peek()))
        ++m_pos;
    // Without a quote there is no text to step over, and what follows is read as ordinary
    // parameters.
    if (peek() != '"')
        return skipParameters();
    // The quoted text may hold letters and ";", which would be read as commands if it were not
    // skipped as a whole. A text without its closing quote runs to the end of the range.
    const int close = int(m_in.indexOf('"', m_pos + 1));
    const int end = close < 0 || close >= m_end ? m_end : close + 1;
    for (int i = m_pos; i < end; ++i) {
        const char c = m_in.at(i);
        // The comment stays in the job byte for byte, so a control byte in it refuses the job.
        // Tabs and line ends pass.
        if (uchar(c) < 0x20 && !isBlank(c))
            return fail(i, describeByte(c));
    }
    m_pos = end;
    return skipParameters();
}

// DT t[,mode]; : t ends the labels that follow; "DT;" brings ETX back.
bool Reader::terminatorCommand()
{
    const int start = m_pos - 2;
    if (atEnd() || peek() == ';') {
        if (!atEnd())
            ++m_pos;
        // The file's own DT remains in the job, so the machine follows it and both terminators
        // agree again.
        m_terminator = m_machineTerminator = Etx;
        return true;
    }
    // The byte right after DT is the terminator, whatever separator or letter it may be. It has to
    // be taken before anything is skipped.
    const char t = peek();
    ++m_pos;
    if (peek() == ',') {
        ++m_pos;
        // The mode is accepted and stays in the job, but plays no part in measuring.
        if (peek() == '0' || peek() == '1')
            ++m_pos;
    }
    if (peek() == ';')
        ++m_pos;
    if (t == Etx) {
        // The same as "DT;", which the frame can carry.
        copyTo(start);
        if (!m_replay)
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
    // Zero tells the plotter that no symbol is set. A letter right after SM is the symbol, not the
    // start of a command.
    char symbol = 0;
    if (!atEnd() && peek() != ';') {
        if (uchar(peek()) < 0x21 || peek() == '\x7f')
            return fail(m_pos, describeByte(peek()) + QStringLiteral(" as symbol"));
        symbol = peek();
        ++m_pos;
    }
    if (peek() == ';')
        ++m_pos;
    m_plotter.setSymbol(symbol);
    return true;
}

// Finds the end of the text, then drops the label, leaves it as it is, or rewrites it with another
// terminator. m_pos moves past the label before that choice, because drop() cuts up to m_pos. A
// replay takes the same way through the text but changes neither output nor counts.
bool Reader::label(bool buffered)
{
    const int start = m_pos - 2;
    int end = int(m_in.indexOf(m_terminator, m_pos));
    // In a replay a hit past the end of the polygon belongs to a later label.
    if (end >= m_end)
        end = -1;
    bool endedAtSemicolon = false;
    // With no ETX ahead, "LBHi;PU0,0;" ends its text at the ";" and the move is read as a command.
    // A missing terminator that DT had set gets no such help: the rest of the range counts as the
    // label and is dropped.
    if (end < 0 && m_terminator == Etx) {
        end = int(m_in.indexOf(';', m_pos));
        endedAtSemicolon = end >= 0 && end < m_end;
        if (!endedAtSemicolon)
            end = -1;
    }
    const int length = end < 0 ? m_end - m_pos : end - m_pos;
    const char *text = m_in.constData() + m_pos;
    // Refers to the input without copying it, which may be long when the terminator is missing.
    const QByteArray view = QByteArray::fromRawData(text, length);
    const bool carriable
        = end >= 0 && !view.contains('\x02') && !view.contains(Etx) && !view.contains('\0');
    const int textAt = m_pos;
    m_pos = end < 0 ? m_end : end + 1;
    if (!carriable) {
        // The machine never sees it: an earlier buffered label stays in its buffer.
        drop(start);
        if (!m_replay)
            ++m_counts.labelsDropped;
        return true;
    }
    if (buffered && length > MaxBufferedLabel)
        return fail(start, QStringLiteral("a buffered label (BL) of more than %1 characters")
                               .arg(MaxBufferedLabel));
    char chosen = m_terminator;
    // In a replay the ETX stays as it is, since nothing is written. A label ended by the file's
    // own terminator needs no other.
    if (!m_replay && m_terminator == Etx) {
        chosen = 0;
        // The terminator the machine already has is reused if the text allows it. "Hi" becomes
        // "DT~,1;LBHi~" and a later "abc" just "LBabc~". A text "a~b" needs a new one:
        // "DT|,1;LBa~b|".
        if (m_machineTerminator != Etx && !view.contains(m_machineTerminator)) {
            chosen = m_machineTerminator;
        } else {
            for (const char *t = TerminatorChoices; *t; ++t) {
                if (!view.contains(*t)) {
                    chosen = *t;
                    break;
                }
            }
        }
    }
    // The text uses every character on the list, so there is nothing left that could end it.
    if (!chosen) {
        drop(start);
        ++m_counts.labelsDropped;
        return true;
    }
    // What the machine gets is what is measured.
    if (buffered) {
        m_bufferedAt = textAt;
        m_bufferedLength = length;
    } else {
        m_plotter.label(text, length);
    }
    // A label with a terminator of its own goes out with the next range that copyTo() writes.
    if (m_replay || m_terminator != Etx)
        return true;
    if (endedAtSemicolon)
        ++m_counts.labelsEndedAtSemicolon;
    // Writes everything before the label and skips the original, so that what is appended next
    // lands in its place.
    drop(start);
    if (chosen != m_machineTerminator) {
        // Mode 1: the terminator ends the label without being drawn.
        m_r.job.append("DT").append(chosen).append(",1;");
        m_machineTerminator = chosen;
    }
    m_r.job.append(m_in.mid(start, 2)).append(view).append(chosen);
    ++m_counts.labelsRewritten;
    return true;
}

// PM0 opens the polygon buffer, PM1 closes a subpolygon, PM2 closes the polygon. In between,
// moves fill the buffer and draw nothing; EP and FP draw it.
bool Reader::polygonMode(int start)
{
    QVector<double> v;
    if (!numbers(&v, 1, "PM"))
        return false;
    const int mode = v.isEmpty() ? 0 : int(v.first());
    // "PM1.5" gives mode 1, which differs from the number as read and is refused. "PM;" counts as
    // PM0.
    if (mode < 0 || mode > 2 || v.value(0, 0) != mode)
        return fail(start, QStringLiteral("PM %1 (it takes 0, 1 or 2)").arg(v.value(0, 0)));
    // The range begins after the last PM0 and ends before PM2, so what a replay meets here is PM1,
    // which closes a subpolygon.
    if (m_replay) {
        if (mode != 0)
            m_plotter.closeSubpolygon();
        return true;
    }
    if (mode == 0) {
        // A new PM0 discards the earlier polygon together with its kept figures.
        m_polygon = Polygon();
        m_polygon.from = m_pos;
        m_polygon.atStart = m_plotter.state();
        m_polygon.terminator = m_terminator;
        m_plotter.beginPolygon();
        return true;
    }
    // PM1 or PM2 without an open polygon has nothing to close and is passed over.
    if (!m_plotter.inPolygon())
        return true;
    m_plotter.closeSubpolygon();
    if (mode == 2) {
        // The range stops before PM2 itself, so drawPolygon() has to close the last subpolygon on
        // its own.
        m_polygon.to = start;
        m_polygon.defined = true;
        m_plotter.endPolygon();
    }
    return true;
}

void Reader::drawPolygon()
{
    // An EP or FP draws nothing within a replay, before a polygon is complete, or while one is
    // being defined. The first case also keeps replays from nesting.
    if (m_replay || !m_polygon.defined || m_plotter.inPolygon())
        return;
    if (m_polygon.measured) {
        // Drawn again: the same cut once more, not worth a second picture.
        m_plotter.addMeasure(m_polygon.measure);
        return;
    }
    // Works on a copy set back to the state at PM0, and gathers into the polygon's own measure.
    // The position and pen of the main plotter stay as they are.
    PltPlotter replay(m_plotter);
    replay.replayPolygon(m_polygon.atStart, &m_polygon.measure);
    replay.travelFrom(m_plotter.state());
    // The first pass has already reported errors and counted labels and fills for this range.
    // Separate objects keep the replay from entering them twice.
    PltParser::Result ignored;
    Counts counts;
    Reader reader(m_in, replay, ignored, counts);
    reader.m_replay = true;
    reader.m_pos = m_polygon.from;
    reader.m_end = m_polygon.to;
    reader.m_terminator = m_polygon.terminator;
    reader.run();
    replay.closeSubpolygon();
    m_polygon.measured = true;
    // The figures join the job's here for the first drawing, and in the branch above for later
    // ones.
    m_plotter.addMeasure(m_polygon.measure);
}

} // namespace

PltParser::Result PltParser::parse(const QByteArray &bytes, const MoveSink &moves,
                                   const GlyphSink &glyphs)
{
    Result result;
    PltMeasure measure;
    // The plotter gathers its figures in measure, which is read once the whole job has been run. A
    // sink that is not set goes in as a null pointer.
    PltPlotter plotter(&measure, moves ? &moves : nullptr, glyphs ? &glyphs : nullptr);
    Counts counts;
    Reader reader(bytes, plotter, result, counts);
    result.ok = reader.run();
    if (!result.ok) {
        // A half-built job must not be sent. The extents and path length keep their initial values
        // on this way out, and no notes are written.
        result.job.clear();
        return result;
    }
    reader.finish();
    result.cut = measure.cut;
    result.reach = measure.reach;
    result.pathLengthMm = measure.lengthMm;
    return result;
}
