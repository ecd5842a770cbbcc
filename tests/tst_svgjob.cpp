// SPDX-License-Identifier: LGPL-3.0-or-later
// SVG drawings as cut jobs: the page's physical size, which outlines are cut and how closely
// the straight moves follow the curves, what is left out and what is refused. Every job is
// measured by the one PLT parser, as the tools measure it.
#include <pltfile.h>
#include <pltparser.h>
#include <svgjob.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>

namespace {

// A drawing on a page of size (width, height attributes as written) with the given body.
QByteArray drawing(const QByteArray &rootAttributes, const QByteArray &body)
{
    // The XML declaration has to be the very first bytes, so nothing may come before it. The xlink
    // prefix is bound here because bodies use xlink:href, and an unbound prefix would be an XML
    // error of its own. The body goes in unescaped, which lets the refusal rows pass markup that
    // is broken on purpose.
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        + rootAttributes + ">\n" + body + "\n</svg>\n";
}

// A 100 x 100 mm page in millimetre user units.
QByteArray mmPage(const QByteArray &body)
{
    // One user unit is one millimetre here, so expected lengths can be read off the body. Only y
    // changes: the job counts it upwards from the lower edge, so SVG y = 1 becomes 99 mm, or 3960
    // plotter units.
    return drawing("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"", body);
}

// The name given here comes back at the front of error messages, and the rows of refused_data()
// spell it out. Changing it breaks their expected texts.
PltFile jobOf(const QByteArray &svg)
{
    return PltFile::fromSvg(svg, QStringLiteral("drawing.svg"));
}

// The straight cuts of a job, in mm.
QVector<QLineF> cutsOf(const PltFile &job)
{
    // The parser calls back once for a move and says whether the pen is down. Travel with the pen
    // up is dropped, so gaps between outlines can't count as being near a curve.
    QVector<QLineF> cuts;
    PltParser::parse(job.text.toLocal8Bit(), [&](const QLineF &move, bool cut) {
        if (cut)
            cuts.append(move);
    });
    return cuts;
}

// Projects p onto the line through s and clamps the foot to the segment's ends. For p = (5, 3) and
// s from (0, 0) to (4, 0), t is 20 / 16 = 1.25, clamped to 1, so the distance is measured to (4,
// 0) and is hypot(1, 3), about 3.16.
double distanceToSegment(const QPointF &p, const QLineF &s)
{
    const QPointF d = s.p2() - s.p1();
    const double length2 = QPointF::dotProduct(d, d);
    // A segment without length would divide zero by zero, and the resulting NaN would spoil the
    // comparisons that follow. With t = 0 the distance is simply that to its single point.
    const double t = length2 > 0 ? qBound(0.0, QPointF::dotProduct(p - s.p1(), d) / length2, 1.0)
                                 : 0.0;
    const QPointF nearest = s.p1() + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Tries the segments one after another and keeps the least distance. With no segments the result
// is the largest double, so a missing outline shows as an enormous error and not as a perfect
// match.
double distanceToCuts(const QPointF &p, const QVector<QLineF> &cuts)
{
    double best = std::numeric_limits<double>::max();
    for (const QLineF &s : cuts)
        best = qMin(best, distanceToSegment(p, s));
    return best;
}

} // namespace

using Curve = std::function<QPointF(double)>; // t from 0 to 1, machine mm
// QTest keeps table cells by their meta type, so addColumn<Curve>() and QFETCH need this
// declaration. The macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(Curve)

class tst_SvgJob : public QObject
{
    Q_OBJECT
private slots:
    // QTest pairs the slots by name: pageSize_data() fills the table, then pageSize() runs once
    // for each row. Renaming one half without the other leaves the test without its rows, and
    // QFETCH then has nothing to fetch.
    void pageSize_data();
    void pageSize();
    void outlines_data();
    void outlines();
    void flattening_data();
    void flattening();
    void leftOut_data();
    void leftOut();
    void refused_data();
    void refused();
    void textFoundAndDropped_data();
    void textFoundAndDropped();
    void jobText_data();
    void jobText();
    void refusedBeforeItGrows();
    void limitHoldsToTheByte();
    void sameMeasureWhicheverWay();
};

// The rows set units, view box and aspect ratio against one another. The expected rectangle
// borrows QRectF for machine coordinates, so its y is the cut's bottom edge and not a top edge.
void tst_SvgJob::pageSize_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("body");
    // The cut's corners on the machine, mm: y upwards from the page's lower edge.
    QTest::addColumn<QRectF>("cut"); // left, bottom, width, height

    // At 96 px to the inch this is 25.4 mm by 12.7 mm. The pages that use it are one inch high,
    // and the shape hangs from the top edge, so its bottom lies at 25.4 - 12.7 = 12.7 mm.
    const QByteArray inch = "<rect x=\"0\" y=\"0\" width=\"96\" height=\"48\"/>";
    const QRectF inchCut(0, 12.7, 25.4, 12.7);
    // 400 units over 200 mm make a scale of one half. The rectangle spans y 20 to 80, which is 10
    // to 40 mm down the page, so its bottom is at 100 - 40 = 60 mm.
    QTest::newRow("mm, view box halves") << QByteArray("width=\"200mm\" height=\"100mm\" viewBox=\"0 0 400 200\"")
                                         << QByteArray("<rect x=\"40\" y=\"20\" width=\"100\" height=\"60\"/>")
                                         << QRectF(20, 60, 50, 30);
    QTest::newRow("cm") << QByteArray("width=\"10cm\" height=\"5cm\" viewBox=\"0 0 100 50\"")
                        << QByteArray("<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>")
                        << QRectF(10, 20, 20, 20);
    QTest::newRow("in") << QByteArray("width=\"2in\" height=\"1in\" viewBox=\"0 0 2 1\"")
                        << QByteArray("<rect x=\"0.5\" y=\"0.25\" width=\"1\" height=\"0.5\"/>")
                        << QRectF(12.7, 6.35, 25.4, 12.7);
    QTest::newRow("pt, user units px") << QByteArray("width=\"72pt\" height=\"72pt\"") << inch << inchCut;
    QTest::newRow("pc") << QByteArray("width=\"6pc\" height=\"6pc\"") << inch << inchCut;
    QTest::newRow("px at 96 per inch") << QByteArray("width=\"96px\" height=\"96px\"") << inch << inchCut;
    QTest::newRow("plain numbers are px") << QByteArray("width=\"96\" height=\"96\"") << inch << inchCut;
    QTest::newRow("view box alone, px") << QByteArray("viewBox=\"0 0 96 96\"") << inch << inchCut;
    QTest::newRow("100 % takes the view box")
        << QByteArray("width=\"100%\" height=\"100%\" viewBox=\"0 0 96 96\"") << inch << inchCut;
    // The view box's origin, not user (0, 0), is the page's upper left corner. The shape at (50,
    // 50) therefore starts at the left edge, and its 10 mm height leaves the bottom at 90 mm.
    QTest::newRow("view box offset")
        << QByteArray("width=\"100mm\" height=\"100mm\" viewBox=\"50 50 100 100\"")
        << QByteArray("<rect x=\"50\" y=\"50\" width=\"10\" height=\"10\"/>")
        << QRectF(0, 90, 10, 10);
    const QByteArray square = "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\"/>";
    // A square view box on a page twice as wide as high: the scale is 2 across and 1 upwards, so
    // the alignment and the choice of meet, slice or none each give a different rectangle.
    const QByteArray wide = "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 100\"";
    // Meet takes the smaller scale, 1, which leaves 100 mm spare across the page. Centring puts
    // half of it, 50 mm, on the left.
    QTest::newRow("meet centres by default") << wide << square << QRectF(50, 0, 100, 100);
    QTest::newRow("xMinYMin meet")
        << wide + " preserveAspectRatio=\"xMinYMin meet\"" << square << QRectF(0, 0, 100, 100);
    QTest::newRow("xMaxYMax") << wide + " preserveAspectRatio=\"xMaxYMax\"" << square
                              << QRectF(100, 0, 100, 100);
    QTest::newRow("none stretches") << wide + " preserveAspectRatio=\"none\"" << square
                                    << QRectF(0, 0, 200, 100);
    // Slice takes the larger scale, 2, so the square becomes 200 mm high on a 100 mm page.
    // Centred, it overhangs by 50 mm above and below, hence the bottom at -50: the outline is
    // expected whole, not clipped to the page.
    QTest::newRow("slice fills") << wide + " preserveAspectRatio=\"xMidYMid slice\"" << square
                                 << QRectF(0, -50, 200, 200);
}

void tst_SvgJob::pageSize()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, body);
    QFETCH(QRectF, cut);
    const PltFile job = jobOf(drawing(root, body));
    // The job's own message is printed on failure, and stopping here keeps a refused drawing from
    // being reported as a wrong size.
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    // Whole plotter units of 1/40 mm.
    const double unit = 0.0125 + 1e-9;
    QVERIFY2(std::abs(job.cut.left - cut.left()) <= unit, qPrintable(QString::number(job.cut.left)));
    // top() is QRectF's y, the slot that holds the bottom edge in this table.
    QVERIFY2(std::abs(job.cut.bottom - cut.top()) <= unit, qPrintable(QString::number(job.cut.bottom)));
    // Both edges are rounded separately and may be half a unit off in opposite directions, so a
    // width or height is allowed twice the tolerance of one edge.
    QVERIFY2(std::abs(job.cut.width() - cut.width()) <= 2 * unit,
             qPrintable(QString::number(job.cut.width())));
    QVERIFY2(std::abs(job.cut.height() - cut.height()) <= 2 * unit,
             qPrintable(QString::number(job.cut.height())));
}

// Length and number of outlines are checked together because either alone can hide a mistake: a
// shape cut twice shows in both, while two outlines joined by a cut could keep the count
// plausible.
void tst_SvgJob::outlines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<double>("path"); // mm cut
    QTest::addColumn<int>("outlines"); // PD commands

    // A 20 x 10 mm rectangle measures 60 mm. Cutting fill and stroke separately would give 120 mm
    // and two outlines.
    QTest::newRow("filled and stroked, cut once")
        << QByteArray("<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" fill=\"red\" stroke=\"black\"/>")
        << 60.0 << 1;
    QTest::newRow("stroke only, cut once")
        << QByteArray("<path d=\"M 10 10 H 40 V 50\" fill=\"none\" stroke=\"black\"/>") << 70.0 << 1;
    QTest::newRow("no fill, no stroke, still an outline")
        << QByteArray("<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" fill=\"none\"/>") << 60.0 << 1;
    // Only the fill and stroke of one shape are merged. Two separate shapes in the same place stay
    // two cuts, so removing duplicates by their geometry would break this row.
    QTest::newRow("two shapes alike, both cut")
        << QByteArray("<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" stroke=\"black\"/>"
                      "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" stroke=\"black\"/>")
        << 120.0 << 2;
    // The sides are 30 and 40 mm. Although a fill closes the area when painted, the closing side
    // of 50 mm must not be cut here, while the polygon in the next row has it and measures 120 mm.
    QTest::newRow("polyline stays open")
        << QByteArray("<polyline points=\"10,10 40,10 40,50\" fill=\"black\" stroke=\"black\"/>")
        << 70.0 << 1;
    QTest::newRow("polygon closes")
        << QByteArray("<polygon points=\"10,10 40,10 40,50\" stroke=\"black\"/>") << 120.0 << 1;
    QTest::newRow("line") << QByteArray("<line x1=\"10\" y1=\"10\" x2=\"40\" y2=\"50\" stroke=\"black\"/>")
                          << 50.0 << 1;
    QTest::newRow("path with two subpaths")
        << QByteArray("<path d=\"M 10 10 h 10 M 30 30 v 10\" stroke=\"black\"/>") << 20.0 << 2;
    // The definition itself draws nothing; its two uses give 60 mm each. Cutting the contents of
    // defs as well would make it 180 mm and three outlines.
    QTest::newRow("use of a definition, moved")
        << QByteArray("<defs><rect id=\"r\" width=\"20\" height=\"10\"/></defs>"
                      "<use xlink:href=\"#r\" x=\"50\" y=\"50\"/><use xlink:href=\"#r\"/>")
        << 120.0 << 2;
    QTest::newRow("display none is not drawn")
        << QByteArray("<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>"
                      "<rect x=\"50\" y=\"50\" width=\"20\" height=\"10\" display=\"none\"/>")
        << 60.0 << 1;
    // The polyline is 0.001 mm long, and both ends round to plotter unit 400. It must leave no PD
    // behind, and the rectangle that starts at the same point must still be cut whole.
    QTest::newRow("a dot, then a shape")
        << QByteArray("<polyline points=\"10,10 10.001,10\" fill=\"black\" stroke=\"black\"/>"
                      "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>")
        << 60.0 << 1;
    QTest::newRow("circle") << QByteArray("<circle cx=\"50\" cy=\"50\" r=\"10\"/>")
                            << 2 * M_PI * 10 << 1;
}

void tst_SvgJob::outlines()
{
    QFETCH(QByteArray, body);
    QFETCH(double, path);
    QFETCH(int, outlines);
    const PltFile job = jobOf(mmPage(body));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    // The tolerance leaves room for rounding to whole plotter units and for the circle, whose
    // straight moves run slightly shorter than 2 * pi * r.
    QVERIFY2(std::abs(job.pathLengthMm - path) < 0.05, qPrintable(QString::number(job.pathLengthMm)));
    // One PD command carries a whole outline with its coordinates in a list, so counting the
    // commands counts the outlines.
    QCOMPARE(job.text.count(QLatin1String("PD")), outlines);
    QVERIFY(job.text.startsWith(QLatin1String("IN;\nSP1;\n")));
    // The job ends with the pen up and back at the origin.
    QVERIFY(job.text.endsWith(QLatin1String("PU0,0;\n")));
}

// A row pairs a drawing with the exact curve as a function in machine millimetres. Sizes from 2 mm
// to 1000 mm in radius catch a flattening with a fixed number of steps, which would be too coarse
// for the large circle.
void tst_SvgJob::flattening_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<Curve>("curve");

    const QByteArray page = "width=\"2100mm\" height=\"2100mm\" viewBox=\"0 0 2100 2100\"";
    // Machine y = 2100 - SVG y.
    auto circle = [](double cx, double cy, double r) {
        return Curve([=](double t) {
            return QPointF(cx + r * std::cos(2 * M_PI * t), 2100 - cy + r * std::sin(2 * M_PI * t));
        });
    };
    QTest::newRow("circle r 2 mm") << drawing(page, "<circle cx=\"10\" cy=\"10\" r=\"2\"/>")
                                   << circle(10, 10, 2);
    QTest::newRow("circle r 1000 mm") << drawing(page, "<circle cx=\"1050\" cy=\"1050\" r=\"1000\"/>")
                                      << circle(1050, 1050, 1000);
    // The unit circle, scaled 300 x 100, skewed by 30 degrees and turned: still within the
    // tolerance along its flattest and its sharpest part.
    QTransform skewed;
    // QTransform applies the call made last to the point first, as an SVG transform list does. The
    // calls therefore stand in the order of the group's attribute: the ellipse is skewed, then
    // turned, then moved.
    skewed.translate(1000, 1000);
    skewed.rotate(20);
    // skewX(30) adds y * tan(30 degrees) to x, and shear() expects that factor, not the angle.
    skewed.shear(std::tan(M_PI / 6), 0);
    QTest::newRow("ellipse under a skewing group")
        << drawing(page, "<g transform=\"translate(1000 1000) rotate(20) skewX(30)\">"
                         "<ellipse rx=\"300\" ry=\"100\"/></g>")
        << Curve([=](double t) {
               const QPointF p = skewed.map(QPointF(300 * std::cos(2 * M_PI * t),
                                                    100 * std::sin(2 * M_PI * t)));
               return QPointF(p.x(), 2100 - p.y());
           });
    const QPointF p0(100, 100), p1(100, 1900), p2(2000, -800), p3(2000, 1000);
    QTest::newRow("cubic Bézier over 2 m")
        << drawing(page, "<path d=\"M 100 100 C 100 1900 2000 -800 2000 1000\" fill=\"none\"/>")
        << Curve([=](double t) {
               // The weights u³, 3u²t, 3ut² and t³ give the curve directly from its control
               // points, independent of the code that flattens it.
               const double u = 1 - t;
               const QPointF p
                   = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
               return QPointF(p.x(), 2100 - p.y());
           });
    // The tolerance holds in millimetres on the machine, not in user units: a flattening done
    // before the scaling and 0.05 units off would end up 0.5 mm off after it.
    QTest::newRow("quadratic, scaled 10 times")
        << drawing(page, "<path transform=\"scale(10)\" d=\"M 10 10 Q 100 200 200 10\" fill=\"none\"/>")
        << Curve([](double t) {
               const double u = 1 - t;
               const QPointF p = 10 * (u * u * QPointF(10, 10) + 2 * u * t * QPointF(100, 200)
                                       + t * t * QPointF(200, 10));
               return QPointF(p.x(), 2100 - p.y());
           });
    // Qt's SVG module makes an arc into cubics first, within 0.027 % of the radius.
    QTest::newRow("arc r 25 mm")
        << drawing(page, "<path d=\"M 100 100 A 25 25 0 0 1 150 100\" fill=\"none\"/>")
        << Curve([](double t) {
               // The arc's centre is (125, 100), and the sweep flag takes it over the top: t = 0.5
               // gives SVG (125, 75), which is y = 2025 on the machine.
               return QPointF(125 - 25 * std::cos(M_PI * t), 2100 - (100 - 25 * std::sin(M_PI * t)));
           });
}

void tst_SvgJob::flattening()
{
    QFETCH(QByteArray, svg);
    QFETCH(Curve, curve);
    const PltFile job = jobOf(svg);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    const QVector<QLineF> cuts = cutsOf(job);
    // Without cuts the second loop below would have nothing to measure, so an empty job is caught
    // first.
    QVERIFY(!cuts.isEmpty());
    // Every point of the true curve lies near a cut, and every corner of the cuts lies near
    // the true curve: within 0.05 mm both ways.
    constexpr int samples = 4000;
    // The true curve is kept as short straight pieces so that corners can be measured against it
    // anywhere, not only at the samples. On the 1000 mm circle the pieces are about 1.57 mm long
    // and leave the curve by only 0.0003 mm, far too little to matter.
    QVector<QLineF> truth;
    for (int i = 0; i < samples; ++i)
        truth.append(QLineF(curve(double(i) / samples), curve(double(i + 1) / samples)));
    double worst = 0;
    // This direction finds parts of the curve that no cut follows, such as a missing stretch or a
    // chord that is too long.
    for (const QLineF &piece : truth)
        worst = qMax(worst, distanceToCuts(piece.p1(), cuts));
    // This direction finds corners away from the curve, such as a detour, which the first loop
    // misses as long as the curve itself is covered.
    for (const QLineF &cut : cuts)
        worst = qMax(worst, distanceToCuts(cut.p1(), truth));
    // Rounding a corner to whole units can move it by 0.0125 mm on each axis, about 0.018 mm
    // diagonally, so the flattening itself has only some 0.032 mm of this to use.
    QVERIFY2(worst <= 0.05, qPrintable(QStringLiteral("%1 mm off the curve").arg(worst)));
}

// The notes are compared whole, wording included, so singular and plural forms, the count and the
// advice to convert text are fixed here.
void tst_SvgJob::leftOut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("notes");

    const QByteArray square = "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>";
    // A 1 x 1 PNG.
    const QByteArray image = "<image x=\"40\" y=\"40\" width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,"
                             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"/>";
    const QString convert
        = QStringLiteral(": convert text to paths first (Inkscape: Path > Object to Path)");
    QTest::newRow("nothing left out") << square << QStringList();
    // The tspan belongs to its text and is not counted on its own.
    QTest::newRow("text") << square + "<text x=\"10\" y=\"90\" font-size=\"10\">Zel <tspan>9</tspan></text>"
                          << QStringList{QStringLiteral("1 text object is not cut") + convert};
    // Two plain texts and one flowed text make three. The flowed text counts once, however many
    // elements it holds.
    QTest::newRow("texts in a group and a flowed text")
        << square + "<g><text x=\"10\" y=\"90\">a</text><text x=\"10\" y=\"80\">b</text></g>"
                    "<flowRoot><flowRegion><rect width=\"50\" height=\"50\"/></flowRegion>"
                    "<flowPara>c</flowPara></flowRoot>"
        << QStringList{QStringLiteral("3 text objects are not cut") + convert};
    QTest::newRow("image") << square + image << QStringList{QStringLiteral("1 image is not cut")};
}

void tst_SvgJob::leftOut()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, notes);
    const PltFile job = jobOf(mmPage(body));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    // Comparing the entire list also fails on a note too many, so the drawing with nothing left
    // out must give none.
    QCOMPARE(job.notes, notes);
    // The square alone is cut: a flowed text's region is text too.
    QVERIFY2(std::abs(job.pathLengthMm - 60) < 0.05, qPrintable(QString::number(job.pathLengthMm)));
}

// The expected texts are matched as beginnings, so a row may stop where the rest of the message
// doesn't matter.
void tst_SvgJob::refused_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");

    QTest::newRow("not XML") << QByteArray("IN;PU0,0;PD10,10;")
                             << QStringLiteral("drawing.svg cannot be cut: it is not XML");
    QTest::newRow("broken XML") << mmPage("<rect width=\"1\" height=\"1\"><g>")
                                << QStringLiteral("drawing.svg cannot be cut: it is not well-formed XML");
    // Text elements are left out of the cut, but an error inside or after one must still refuse
    // the drawing; skipping over them must not skip the check of the XML.
    QTest::newRow("broken inside a text") << mmPage("<text x=\"1\" y=\"5\">Zel<tspan></text>")
                                          << QStringLiteral("drawing.svg cannot be cut: it is not well-formed XML");
    QTest::newRow("broken after a text")
        << mmPage("<text x=\"1\" y=\"5\">Zel</text><rect width=\"1\" height=\"1\"></g>")
        << QStringLiteral("drawing.svg cannot be cut: it is not well-formed XML");
    QTest::newRow("cut short") << QByteArray("<svg width=\"10mm\" height=\"10mm\"><rect width=\"1\"")
                               << QStringLiteral("drawing.svg cannot be cut: it is not well-formed XML");
    // An XML document has one root element, so a second one after it is an error even though the
    // drawing before it is complete.
    QTest::newRow("content after the drawing") << mmPage("<rect width=\"1\" height=\"1\"/>") + "<g/>"
                                               << QStringLiteral("drawing.svg cannot be cut: it is not well-formed XML");
    QTest::newRow("not SVG") << QByteArray("<html><body/></html>")
                             << QStringLiteral("drawing.svg cannot be cut: it is not an SVG drawing");
    QTest::newRow("no size") << drawing("", "<rect width=\"10\" height=\"10\"/>")
                             << QStringLiteral("drawing.svg cannot be cut: it gives no physical size");
    // A percentage needs something to refer to. With a view box it falls back to that, as a row of
    // pageSize_data() shows; without one no size in millimetres can be worked out.
    QTest::newRow("relative size without view box")
        << drawing("width=\"100%\" height=\"100%\"", "<rect width=\"10\" height=\"10\"/>")
        << QStringLiteral("drawing.svg cannot be cut: it gives no physical size");
    QTest::newRow("empty") << mmPage("") << QStringLiteral("drawing.svg cannot be cut: it has nothing to cut");
    // The reason for the empty job is added in brackets, so the user learns that the text was left
    // out rather than just that nothing is there.
    QTest::newRow("text only") << mmPage("<text x=\"1\" y=\"5\">Zel</text>")
                               << QStringLiteral("drawing.svg cannot be cut: it has nothing to cut (1 text object is not cut");
    QTest::newRow("a dot alone")
        << mmPage("<polyline points=\"10,10 10.001,10\" fill=\"black\" stroke=\"black\"/>")
        << QStringLiteral("drawing.svg cannot be cut: it has nothing to cut");
    // 1e9 user units are 1e9 mm here, or 1000 km.
    QTest::newRow("far beyond any cutter")
        << mmPage("<rect x=\"1e9\" width=\"10\" height=\"10\"/>")
        << QStringLiteral("drawing.svg cannot be cut: it draws farther than any cutter reaches");
}

void tst_SvgJob::refused()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, error);
    const PltFile job = jobOf(svg);
    QVERIFY2(job.error.startsWith(error), qPrintable(job.error));
    // A refused drawing must hand over no job text, not even the outlines converted before the
    // error.
    QVERIFY(job.text.isEmpty());
}

// The rows vary how the document is written, not what it draws, with namespaces, entities, CDATA,
// comments and encodings among them. Those with a TEXT mark choose where the text goes; the others
// get it just before the root's closing tag.
void tst_SvgJob::textFoundAndDropped_data()
{
    QTest::addColumn<QByteArray>("svg");

    const QByteArray square = "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>";
    QTest::newRow("plain") << mmPage(square);
    // No default namespace is set here, so the unprefixed text that replaces the mark belongs to
    // no namespace. It must be counted all the same, since two texts are expected in this row too.
    QTest::newRow("prefixed elements")
        << QByteArray("<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                      "viewBox=\"0 0 100 100\"><s:g>" + square + "</s:g>TEXT</s:svg>");
    // The outline exists only once the entity is expanded. Taking out the text must keep the
    // entity's content, or the drawing would lose its square.
    QTest::newRow("entity holding an outline")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY sq '" + square + "'>]>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                      "viewBox=\"0 0 100 100\">&sq;TEXT</svg>");
    QTest::newRow("style sheet in CDATA")
        << mmPage("<style><![CDATA[ rect { stroke: black } ]]></style>" + square);
    QTest::newRow("comments and instructions")
        << mmPage("<!-- a <text> in a comment --><?zel keep?>" + square);
    // Attribute values and a longer element name that merely begins with "text" must not be
    // counted or dropped, and the square inside the group must survive.
    QTest::newRow("text-like names")
        << mmPage("<g id=\"text\" class=\"flowRoot\"><textPath/>" + square + "</g>");
    // The byte \xe9 is a letter in Latin-1 but not valid UTF-8 on its own, so the declared
    // encoding has to be followed while the text is taken out.
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><g id=\"caf\xe9\">" + square
                      + "</g></svg>");
}

// A drawing is cut the same with or without text elements, which are counted and left out,
// however the document is written. "TEXT" marks where a text goes when not at the end.
void tst_SvgJob::textFoundAndDropped()
{
    QFETCH(QByteArray, svg);
    // Two text elements, one of them with its own prefix and one with a nested tspan, so the right
    // count is 2 and not 3.
    const QByteArray text = "<text x=\"1\" y=\"5\">Zel<tspan>9</tspan></text>"
                            "<svg:text xmlns:svg=\"http://www.w3.org/2000/svg\">b</svg:text>";
    QByteArray plain = svg;
    plain.replace("TEXT", "");
    QByteArray withText = svg;
    if (!withText.contains("TEXT"))
        withText.insert(withText.lastIndexOf("</"), "TEXT");
    withText.replace("TEXT", text);

    const SvgJob without = SvgJob::convert(plain, 1024 * 1024);
    QVERIFY2(without.error.isEmpty(), qPrintable(without.error));
    QVERIFY(without.notes.isEmpty());
    const SvgJob with = SvgJob::convert(withText, 1024 * 1024);
    QVERIFY2(with.error.isEmpty(), qPrintable(with.error));
    // value(0) gives an empty string when there is no note, so a missing note fails the comparison
    // instead of reading past the list.
    QCOMPARE(with.notes.value(0).left(24), QStringLiteral("2 text objects are not c"));
    QCOMPARE(with.hpgl, without.hpgl);
    QCOMPARE(with.pageMm, without.pageMm);

    // The same drawing as UTF-16 with a byte order mark.
    if (!plain.contains("encoding=")) {
        const QString asText = QString::fromUtf8(withText);
        QByteArray utf16("\xff\xfe");
        // A QString's code units are two bytes wide, hence size() * 2. The length is given because
        // the many zero bytes would end a plain C string early.
        utf16.append(reinterpret_cast<const char *>(asText.utf16()), asText.size() * 2);
        const SvgJob wide = SvgJob::convert(utf16, 1024 * 1024);
        QVERIFY2(wide.error.isEmpty(), qPrintable(wide.error));
        QCOMPARE(wide.notes, with.notes);
        QCOMPARE(wide.hpgl, without.hpgl);
    }
}

void tst_SvgJob::jobText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("hpgl");

    // At 40 units per mm, 99.9874 mm is 3999.496 and becomes 3999, while -0.0124 mm is -0.496 and
    // must be written as 0, never as -0. The rectangle's left edge at -5 mm stays at -200, outside
    // the page.
    QTest::newRow("negative, zero and many digits")
        << QByteArray("<rect x=\"-5\" y=\"0\" width=\"20\" height=\"10\"/>"
                      "<polyline points=\"0,100 99.9874,0.0126 -0.0124,50\" fill=\"none\" stroke=\"black\"/>")
        << QByteArray("IN;\nSP1;\nPU-200,4000;PD600,4000,600,3600,-200,3600,-200,4000;\n"
                      "PU0,0;PD3999,3999,0,2000;\nPU0,0;\n");
    // The subpath from (3, 3) to itself leaves no line at all, not even a pen-up move. The last
    // one starts at (4, 4), so 160,3840 on the machine.
    QTest::newRow("two outlines of one path, a dot between")
        << QByteArray("<path d=\"M 1 1 L 2 2 M 3 3 L 3 3 M 4 4 L 5 4 L 5 5\" fill=\"none\" stroke=\"black\"/>")
        << QByteArray("IN;\nSP1;\nPU40,3960;PD80,3920;\nPU160,3840;PD200,3840,200,3800;\nPU0,0;\n");
}

// The job's text move by move: plain PU and PD, one outline a line, coordinates in plotter
// units as whole numbers.
void tst_SvgJob::jobText()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, hpgl);
    const SvgJob job = SvgJob::convert(mmPage(body), 1024 * 1024);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.hpgl, hpgl);
}

// A curve that would need more straight moves than a job may hold is refused before they are
// made, and so is a drawing whose outlines outgrow the limit.
void tst_SvgJob::refusedBeforeItGrows()
{
    // The control points lie 1e12 mm away, so the number of moves has to be judged before they are
    // made; building them first would use up memory and time. The limit of 1024 * 1024 bytes
    // appears in the message as 1 MiB.
    const SvgJob huge = SvgJob::convert(
        mmPage("<path d=\"M 0 0 C 0 1e12 1e12 -1e12 1 0\" fill=\"none\"/>"), 1024 * 1024);
    QVERIFY2(huge.error.startsWith(QStringLiteral("its job would be larger than 1 MiB")),
             qPrintable(huge.error));
    QByteArray many;
    // i % 90 keeps the squares on the 100 mm page, the farthest ending at 94 mm. An outline takes
    // up to about 50 bytes, so a hundred far exceed 1000 bytes yet fit easily in 100000.
    for (int i = 0; i < 100; ++i)
        many += "<rect x=\"" + QByteArray::number(i % 90) + "\" y=\"1\" width=\"5\" height=\"5\"/>";
    const SvgJob small = SvgJob::convert(mmPage(many), 1000);
    QVERIFY2(!small.error.isEmpty(), "a job of 100 outlines fits in 1000 bytes");
    QVERIFY(small.hpgl.isEmpty());
    QVERIFY(SvgJob::convert(mmPage(many), 100000).error.isEmpty());
}

// A job is never larger than its limit, its closing moves included: every limit a few bytes
// short of the job refuses it, and the job's own size takes it.
void tst_SvgJob::limitHoldsToTheByte()
{
    const QByteArray drawing = mmPage("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>"
                                      "<circle cx=\"20\" cy=\"20\" r=\"8\"/>");
    // The size under a generous limit serves as the measure for the tight ones below.
    const qint64 size = SvgJob::convert(drawing, 1024 * 1024).hpgl.size();
    // A failed conversion would give size 0, and the loop would then try negative limits.
    QVERIFY(size > 0);
    // The closing line "PU0,0;\n" takes 7 bytes. Starting 12 short covers limits that leave out
    // just that line as well as limits that cut into the last outline.
    for (qint64 limit = size - 12; limit < size; ++limit) {
        const SvgJob job = SvgJob::convert(drawing, limit);
        QVERIFY2(!job.error.isEmpty() && job.hpgl.isEmpty(),
                 qPrintable(QStringLiteral("a job of %1 bytes within a limit of %2")
                                .arg(job.hpgl.size())
                                .arg(limit)));
    }
    const SvgJob exact = SvgJob::convert(drawing, size);
    QVERIFY2(exact.error.isEmpty(), qPrintable(exact.error));
    QCOMPARE(exact.hpgl.size(), size);
}

// The drawing's job, read from its file, measures as its PLT text does when read as PLT: size,
// reach and path length come from the same parser.
void tst_SvgJob::sameMeasureWhicheverWay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QFINDTESTDATA("data/svg/transforms.svg");
    QVERIFY(!path.isEmpty());
    const PltFile drawingJob = PltFile::read(path);
    QVERIFY2(drawingJob.error.isEmpty(), qPrintable(drawingJob.error));
    QCOMPARE(drawingJob.name, QStringLiteral("transforms.svg"));
    // The job's own text goes in again as a PLT file, so any difference below comes from the way
    // in and not from the drawing.
    const PltFile pltJob = PltFile::fromBytes(drawingJob.text.toLocal8Bit(), QStringLiteral("t.plt"));
    QVERIFY(pltJob.error.isEmpty());
    QCOMPARE(pltJob.text, drawingJob.text);
    QCOMPARE(pltJob.fileInfo(), drawingJob.fileInfo());
    // The message names the file, so the name is swapped before the two are compared.
    QCOMPARE(pltJob.workAreaMisfit(QSizeF(80, 80)),
             drawingJob.workAreaMisfit(QSizeF(80, 80)).replace(QLatin1String("transforms.svg"),
                                                              QLatin1String("t.plt")));
    QVERIFY(!drawingJob.workAreaMisfit(QSizeF(80, 80)).isEmpty());
    // The page's lower left corner is the origin: the job reaches 110 mm up the 120 mm page.
    QVERIFY(drawingJob.workAreaMisfit(QSizeF(90, 110)).isEmpty());
    // With the row above this pins the reach exactly: 110 mm of height is enough and 109 mm is
    // not, while the 90 mm width has room to spare in both.
    QVERIFY(!drawingJob.workAreaMisfit(QSizeF(90, 109)).isEmpty());
    // 71.213 mm across, so 72 whole millimetres for the host.
    QCOMPARE(drawingJob.fileInfo().value(QStringLiteral("width")).toInt(), 72);
    // The same file read as a job by name alone: a .SVG is a drawing too.
    const QString upper = dir.filePath(QStringLiteral("T.SVG"));
    // The copy goes to a temporary directory, removed again with dir, so the test data stays
    // untouched.
    QVERIFY(QFile::copy(path, upper));
    QCOMPARE(PltFile::read(upper).text, drawingJob.text);
}

// Runs with a QCoreApplication only, so the conversion has to work without a display or a
// QGuiApplication.
QTEST_GUILESS_MAIN(tst_SvgJob)
#include "tst_svgjob.moc"
