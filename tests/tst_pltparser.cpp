// SPDX-License-Identifier: LGPL-3.0-or-later
// The PLT parser every tool shares: the size and path length of a job, what it refuses, and
// the text it hands on to the machine; the preview drawn from the same reading.
#include <pltfile.h>
#include <pltparser.h>
#include <pltpreview.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <cmath>

namespace {

// The length of n equal chords of an arc of sweep degrees and radius r.
double chords(int n, double sweep, double r)
{
    return n * 2 * r * std::sin(sweep / n / 2 * M_PI / 180);
}

QByteArray readJob(const QString &file)
{
    QFile f(QStringLiteral(ZEL_TEST_DATA_DIR "/pltjobs/") + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_PltParser : public QObject
{
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
    void drawing_data();
    void drawing();
    void refused_data();
    void refused();
    void jobText_data();
    void jobText();
    void movesReachTheSink();
    void realWorldFiles_data();
    void realWorldFiles();
    void previewShowsEveryShape();
    void fileTextKeptAsItIs_data();
    void fileTextKeptAsItIs();
};

void tst_PltParser::measure_data()
{
    QTest::addColumn<QByteArray>("plt");
    QTest::addColumn<double>("width"); // mm, of what is cut
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("path");
    QTest::addColumn<double>("reachWidth"); // mm, of every point the head goes to

    QTest::newRow("absolute square") << QByteArray("IN;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;")
                                     << 100.0 << 100.0 << 400.0 << 100.0;
    QTest::newRow("pen-up moves do not count for size")
        << QByteArray("IN;PU8000,8000;PU1000,1000;PD4000,1000,4000,2000;PU0,0;") << 75.0 << 25.0
        << 100.0 << 200.0;
    QTest::newRow("relative moves") << QByteArray("IN;PU1000,1000;PR;PD4000,0,0,2000;PA;PU0,0;")
                                    << 100.0 << 50.0 << 150.0 << 125.0;
    QTest::newRow("number forms and separators")
        << QByteArray("in;pu+0 0;pd400.,0 , 400 500.0;") << 10.0 << 12.5 << 22.5 << 10.0;
    QTest::newRow("no terminator before the next command")
        << QByteArray("IN;PU0,0PD400,0PD400,400") << 10.0 << 10.0 << 20.0 << 10.0;
    QTest::newRow("line breaks between commands")
        << QByteArray("IN;\r\nPU0,0;\n\tPD400,0;\n") << 10.0 << 0.0 << 10.0 << 10.0;
    QTest::newRow("negative coordinates")
        << QByteArray("IN;PU-400,-400;PD400,-400;") << 20.0 << 0.0 << 20.0 << 20.0;
    QTest::newRow("IP/SC type 0") << QByteArray(
        "IN;IP0,0,4000,4000;SC0,100,0,100;PU0,0;PD50,0,50,50;")
                                  << 50.0 << 50.0 << 100.0 << 50.0;
    QTest::newRow("IP/SC anisotropic")
        << QByteArray("IN;IP0,0,4000,2000;SC0,10,0,10;PU0,0;PD10,10;") << 100.0 << 50.0
        << std::hypot(100.0, 50.0) << 100.0;
    QTest::newRow("SC type 1 takes the smaller factor")
        << QByteArray("IN;IP0,0,4000,2000;SC0,10,0,10,1,0,0;PU0,0;PD10,10;") << 50.0 << 50.0
        << std::hypot(50.0, 50.0) << 50.0;
    QTest::newRow("SC type 2 point factor")
        << QByteArray("IN;IP400,400,4000,4000;SC0,2,0,4,2;PU0,0;PD100,100;") << 5.0 << 10.0
        << std::hypot(5.0, 10.0) << 5.0;
    QTest::newRow("relative moves are scaled without offset")
        << QByteArray("IN;IP400,400,4400,4400;SC0,10,0,10;PU5,5;PR;PD5,0;") << 50.0 << 0.0 << 50.0
        << 50.0;
    QTest::newRow("IP with two numbers keeps the span")
        << QByteArray("IN;IP0,0,4000,4000;SC0,100,0,100;IP4000,4000;PU0,0;PD100,0;") << 100.0 << 0.0
        << 100.0 << 100.0;
    QTest::newRow("SC without numbers ends scaling")
        << QByteArray("IN;IP0,0,4000,4000;SC0,10,0,10;SC;PU0,0;PD400,0;") << 10.0 << 0.0 << 10.0
        << 10.0;
    QTest::newRow("IN ends scaling") << QByteArray("IP0,0,4000,4000;SC0,10,0,10;IN;PU0,0;PD400,0;")
                                     << 10.0 << 0.0 << 10.0 << 10.0;
    // gnuplot's box: a desktop plotter's sheet, 10000 x 7500 units from the origin.
    QTest::newRow("SC without IP scales to a desktop plotter's sheet")
        << QByteArray("IN;SC0,100,0,100;PU0,0;PD100,100;") << 250.0 << 187.5
        << std::hypot(250.0, 187.5) << 250.0;
    QTest::newRow("SC without IP as gnuplot writes it is drawn 1:1")
        << QByteArray("IN;SC0,10000,0,7500;PU0,0;PD4000,0,4000,4000;") << 100.0 << 100.0 << 200.0
        << 100.0;
    QTest::newRow("pen 0 does not cut")
        << QByteArray("IN;SP1;PU0,0;PD400,0;SP0;PD4000,0;") << 10.0 << 0.0 << 10.0 << 100.0;
    QTest::newRow("unknown commands do not count")
        << QByteArray("IN;VS10;PU0,0;PD400,0;LT2,4;PW0.5;CT1;PU;") << 10.0 << 0.0 << 10.0 << 10.0;
    QTest::newRow("only pen-up moves") << QByteArray("IN;PU400,400;") << 0.0 << 0.0 << 0.0 << 0.0;
}

void tst_PltParser::measure()
{
    QFETCH(QByteArray, plt);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, path);
    QFETCH(double, reachWidth);

    const PltParser::Result r = PltParser::parse(plt);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.cut.width(), width);
    QCOMPARE(r.cut.height(), height);
    QVERIFY2(qAbs(r.pathLengthMm - path) < 1e-9, qPrintable(QString::number(r.pathLengthMm)));
    QCOMPARE(r.reach.width(), reachWidth);
    // Nothing to change for the frame: the machine gets the file as it is.
    QCOMPARE(r.job, plt);
    QVERIFY(r.notes.isEmpty());
}

void tst_PltParser::drawing_data()
{
    // The extent of what is cut (mm) and the length cut; chords at 5 degrees unless said.
    QTest::addColumn<QByteArray>("plt");
    QTest::addColumn<QRectF>("cut"); // left, bottom, width, height
    QTest::addColumn<double>("path");

    const double circle10 = chords(72, 360, 10);
    QTest::newRow("CI about the pen") << QByteArray("IN;PU4000,4000;CI400;")
                                      << QRectF(90, 90, 20, 20) << circle10;
    QTest::newRow("CI with a chord angle") << QByteArray("IN;PU4000,4000;CI400,90;")
                                           << QRectF(90, 90, 20, 20) << 4 * std::sqrt(200.0);
    QTest::newRow("CI with the pen up, back at the centre")
        << QByteArray("IN;PU4000,4000;CI400;PD4400,4000;") << QRectF(90, 90, 20, 20)
        << circle10 + 10;
    QTest::newRow("a 2 m circle") << QByteArray("IN;SP1;PU2000,2000;CI40000;")
                                  << QRectF(-950, -950, 2000, 2000) << chords(72, 360, 1000);
    QTest::newRow("CI in user units") << QByteArray("IN;IP0,0,4000,4000;SC0,10,0,10;PU5,5;CI1;")
                                      << QRectF(40, 40, 20, 20) << circle10;
    QTest::newRow("AA counter-clockwise from the pen")
        << QByteArray("IN;PU4000,0;PD;AA0,0,90;") << QRectF(0, 0, 100, 100)
        << chords(18, 90, 100);
    QTest::newRow("AA with the pen up only moves")
        << QByteArray("IN;PU4000,0;AA0,0,90;PD0,0;") << QRectF(0, 0, 0, 100) << 100.0;
    QTest::newRow("AR clockwise about a relative centre")
        << QByteArray("IN;PU0,0;PD;AR0,-4000,-90;") << QRectF(0, -100, 100, 100)
        << chords(18, 90, 100);
    QTest::newRow("AR with its chord angle") << QByteArray("IN;PU4000,0;PD;AR-4000,0,90,45;")
                                             << QRectF(0, 0, 100, 100) << chords(2, 90, 100);
    QTest::newRow("AT through three points")
        << QByteArray("IN;PU4000,0;PD;AT0,4000,-4000,0;") << QRectF(-100, 0, 200, 100)
        << chords(36, 180, 100);
    QTest::newRow("RT relative, clockwise") << QByteArray("IN;PU4000,0;PD;RT-4000,-4000,-8000,0;")
                                            << QRectF(-100, -100, 200, 100)
                                            << chords(36, 180, 100);
    QTest::newRow("EA outline; the pen stays")
        << QByteArray("IN;PU400,400;EA4400,2400;PD400,4400;") << QRectF(10, 10, 100, 100)
        << 400.0;
    QTest::newRow("ER relative") << QByteArray("IN;PU400,400;ER4000,-400;")
                                 << QRectF(10, 0, 100, 10) << 220.0;
    QTest::newRow("RA filled, cut along its outline")
        << QByteArray("IN;PU0,0;RA4000,4000;") << QRectF(0, 0, 100, 100) << 400.0;
    QTest::newRow("RR relative") << QByteArray("IN;PU400,400;RR-400,-400;")
                                 << QRectF(0, 0, 10, 10) << 40.0;
    QTest::newRow("EW wedge with its radii") << QByteArray("IN;PU4000,4000;EW400,0,90;")
                                             << QRectF(100, 100, 10, 10)
                                             << 20 + chords(18, 90, 10);
    QTest::newRow("EW full turn without radii")
        << QByteArray("IN;PU4000,4000;EW400,0,360;") << QRectF(90, 90, 20, 20) << circle10;
    QTest::newRow("WG half turn") << QByteArray("IN;PU4000,4000;WG400,90,180;")
                                  << QRectF(90, 90, 10, 20) << 20 + chords(36, 180, 10);
    QTest::newRow("BZ curve") << QByteArray("IN;PU0,0;PD;BZ0,4000,4000,4000,4000,0;")
                              << QRectF(0, 0, 100, 75) << 200.0;
    QTest::newRow("XT tick") << QByteArray("IN;PU4000,4000;XT;")
                             << QRectF(100, 99.0625, 0, 1.875) << 1.875;
    QTest::newRow("TL lengthens YT") << QByteArray("IN;TL2,0;PU4000,4000;YT;")
                                     << QRectF(100, 100, 5, 0) << 5.0;
    // RO turns the sheet about its corner: the drawing stays beside the origin.
    QTest::newRow("RO 90") << QByteArray("IN;RO90;PU0,0;PD4000,0;") << QRectF(250, 0, 0, 100)
                           << 100.0;
    QTest::newRow("RO 180") << QByteArray("IN;RO180;PU0,0;PD4000,0;")
                            << QRectF(150, 187.5, 100, 0) << 100.0;
    QTest::newRow("RO 270") << QByteArray("IN;RO270;PU0,0;PD4000,0;") << QRectF(0, 87.5, 0, 100)
                            << 100.0;
    QTest::newRow("RO 90 turns the sheet SC scales to")
        << QByteArray("IN;RO90;SC0,100,0,100;PU0,0;PD100,100;") << QRectF(0, 0, 250, 187.5)
        << 312.5;
    // Turned, the frame's -y runs along the machine's +x.
    QTest::newRow("RO keeps the pen in place") << QByteArray("IN;PU4000,0;RO90;PD;PR0,-4000;")
                                               << QRectF(100, 0, 100, 0) << 100.0;
    QTest::newRow("IW clips what is cut")
        << QByteArray("IN;IW0,0,4000,4000;PU-4000,2000;PD8000,2000;") << QRectF(0, 50, 100, 0)
        << 100.0;
    QTest::newRow("IW in user units")
        << QByteArray("IN;IP0,0,4000,4000;SC0,10,0,10;IW0,0,5,5;PU0,0;PD10,10;")
        << QRectF(0, 0, 50, 50) << std::sqrt(5000.0);
    QTest::newRow("IW clips a circle") << QByteArray("IN;IW0,0,4000,8000;PU4000,4000;CI400;")
                                       << QRectF(90, 90, 10, 20) << chords(36, 180, 10);
    QTest::newRow("RO keeps the window in place")
        << QByteArray("IN;IP0,0,4000,4000;SC0,10,0,10;IW0,0,5,5;RO90;SC;PU1000,7000;PD1000,11000;")
        << QRectF(0, 25, 50, 0) << 50.0;
    QTest::newRow("IW; ends the window") << QByteArray("IN;IW0,0,400,400;IW;PU0,0;PD4000,0;")
                                         << QRectF(0, 0, 100, 0) << 100.0;
    QTest::newRow("DF ends scaling, keeps P1/P2")
        << QByteArray("IN;IP0,0,4000,4000;SC0,10,0,10;DF;PU0,0;PD400,0;") << QRectF(0, 0, 10, 0)
        << 10.0;
    // Character cells: the character width and cap height, 1.5 widths apart.
    QTest::newRow("label cells from SI") << QByteArray("IN;SI0.5,1;PU0,0;LBAB\x03")
                                         << QRectF(0, 0, 12.5, 10) << 0.0;
    QTest::newRow("label cells from SR on the sheet")
        << QByteArray("IN;SR1,2;PU0,0;LBA\x03") << QRectF(0, 0, 2.5, 3.75) << 0.0;
    QTest::newRow("default label size") << QByteArray("IN;PU0,0;LBA\x03")
                                        << QRectF(0, 0, 1.875, 2.8125) << 0.0;
    QTest::newRow("label text is not a command")
        << QByteArray("IN;DT#;LBPD9999,9999;#PU0,0;PD400,0;") << QRectF(0, 0, 32.8125, 2.8125)
        << 10.0;
    QTest::newRow("DI turns a label") << QByteArray("IN;SI0.5,1;DI0,1;PU4000,0;LBAB\x03")
                                      << QRectF(90, 0, 10, 12.5) << 0.0;
    QTest::newRow("DR relative direction") << QByteArray("IN;SI0.5,1;DR0,1;PU4000,0;LBA\x03")
                                           << QRectF(90, 0, 10, 5) << 0.0;
    QTest::newRow("SL slants") << QByteArray("IN;SI0.5,1;SL1;PU0,0;LBA\x03")
                               << QRectF(0, 0, 15, 10) << 0.0;
    QTest::newRow("LO centres") << QByteArray("IN;SI0.5,1;LO5;PU4000,4000;LBAB\x03")
                                << QRectF(93.75, 95, 12.5, 10) << 0.0;
    QTest::newRow("CR LF start a second line") << QByteArray("IN;SI0.5,1;PU0,4000;LBAB\r\nC\x03")
                                               << QRectF(0, 80, 12.5, 30) << 0.0;
    QTest::newRow("a label moves the pen on")
        << QByteArray("IN;SI0.5,1;PU0,0;LBAB\x03PD;PR0,400;") << QRectF(0, 0, 15, 10) << 10.0;
    QTest::newRow("CP moves by cells") << QByteArray("IN;SI0.5,1;PU0,0;CP2,1;PD;PR400,0;")
                                       << QRectF(15, 20, 10, 0) << 10.0;
    QTest::newRow("SM symbol at each point") << QByteArray("IN;SI0.5,1;SM*;PU4000,4000;SM;PU0,0;")
                                             << QRectF(97.5, 95, 5, 10) << 0.0;
    QTest::newRow("BL drawn by PB") << QByteArray("IN;SI0.5,1;BLAB\x03PU4000,0;PB;")
                                    << QRectF(100, 0, 12.5, 10) << 0.0;
    // The machine never gets the dropped label, so its buffer keeps the first one.
    QTest::newRow("a dropped BL keeps the buffer")
        << QByteArray("IN;SI0.5,1;BLab\x03" "BLx\x02y\x03PU4000,0;PB;") << QRectF(100, 0, 12.5, 10)
        << 0.0;
    // PE: base-32 digits after "7", base 64 without; "<" pen up, "=" absolute, ":" pen,
    // ">" fraction bits; every other point relative with the pen down.
    QTest::newRow("PE seven-bit") << QByteArray("IN;PE7<=__?Yf__?Yf;") << QRectF(0, 0, 100, 100)
                                  << 200.0;
    QTest::newRow("PE eight-bit") << QByteArray("IN;PE<=\xbf\xbf?|\xc0\xbf\xbf?|\xc0;")
                                  << QRectF(0, 0, 100, 100) << 200.0;
    QTest::newRow("PE absolute point") << QByteArray("IN;PE7<=?x?x@x_=__;")
                                       << QRectF(0, 0, 10, 10) << 20.0;
    QTest::newRow("PE pen 0 cuts nothing")
        << QByteArray("IN;PU0,0;PE7:_?Yf_;SP1;PD4000,400;") << QRectF(100, 0, 0, 10) << 10.0;
    QTest::newRow("PE fraction bits") << QByteArray("IN;PU0,0;PE7>c?G~_;")
                                      << QRectF(0, 0, 100, 0) << 100.0;
    // Polygons: nothing is cut until EP or FP draws the buffer.
    const double triangle = 200 + std::sqrt(20000.0);
    QTest::newRow("polygon drawn by EP") << QByteArray("IN;PU0,0;PM0;PD4000,0,4000,4000;PM2;EP;")
                                         << QRectF(0, 0, 100, 100) << triangle;
    QTest::newRow("polygon never drawn")
        << QByteArray("IN;PU0,0;PM0;PD4000,0,4000,4000;PM2;PU0,0;PD400,0;") << QRectF(0, 0, 10, 0)
        << 10.0;
    QTest::newRow("polygon left open with the pen up")
        << QByteArray("IN;PU0,0;PM0;PD4000,0,4000,4000;PU;PM2;EP;") << QRectF(0, 0, 100, 100)
        << 200.0;
    QTest::newRow("EP twice cuts twice")
        << QByteArray("IN;PU0,0;PM0;PD4000,0,4000,4000;PM2;EP;EP;") << QRectF(0, 0, 100, 100)
        << 2 * triangle;
    QTest::newRow("subpolygons closed by PM1")
        << QByteArray("IN;PU0,0;PM0;PD4000,0,4000,4000;PM1;PU8000,0;PD8000,400;PM2;EP;")
        << QRectF(0, 0, 200, 100) << triangle + 20;
    QTest::newRow("circle in a polygon, filled")
        << QByteArray("IN;PU4000,4000;PM0;CI400;PM2;FP;") << QRectF(90, 90, 20, 20) << circle10;
    QTest::newRow("relative moves in a polygon go on after it")
        << QByteArray("IN;PU0,0;PR;PM0;PD4000,0;PU;PM2;EP;PD0,4000;")
        << QRectF(0, 0, 100, 100) << 200.0;
}

void tst_PltParser::drawing()
{
    QFETCH(QByteArray, plt);
    QFETCH(QRectF, cut);
    QFETCH(double, path);

    PltExtent seen;
    const PltParser::Result r = PltParser::parse(
        plt,
        [&seen](const QLineF &move, bool isCut) {
            if (isCut) {
                seen.add(move.p1());
                seen.add(move.p2());
            }
        },
        [&seen](const std::array<QPointF, 4> &cell, char) {
            for (const QPointF &p : cell)
                seen.add(p);
        });
    QVERIFY2(r.ok, qPrintable(r.error));
    auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * qMax(1.0, std::abs(b)); };
    const QString got = QStringLiteral("%1, %2 to %3, %4")
                            .arg(r.cut.left)
                            .arg(r.cut.bottom)
                            .arg(r.cut.right)
                            .arg(r.cut.top);
    QVERIFY2(near(r.cut.left, cut.left()) && near(r.cut.bottom, cut.top())
                 && near(r.cut.right, cut.right()) && near(r.cut.top, cut.bottom()),
             qPrintable(got));
    // Bezier curves are flattened: within 0.1 % of the curve's length.
    const double tolerance = plt.contains("BZ") ? path / 1000 : 1e-6 * qMax(1.0, path);
    QVERIFY2(std::abs(r.pathLengthMm - path) <= tolerance,
             qPrintable(QString::number(r.pathLengthMm, 'f', 6)));
    // The preview gets what is measured, every shape of it.
    QVERIFY(near(seen.left, r.cut.left) && near(seen.right, r.cut.right));
    QVERIFY(near(seen.bottom, r.cut.bottom) && near(seen.top, r.cut.top));
    // The machine gets what was measured.
    const PltParser::Result again = PltParser::parse(r.job);
    QVERIFY(again.ok);
    QCOMPARE(again.cut.width(), r.cut.width());
    QCOMPARE(again.pathLengthMm, r.pathLengthMm);
}

void tst_PltParser::refused_data()
{
    QTest::addColumn<QByteArray>("plt");
    QTest::addColumn<QString>("error");

    // An ETX outside a label would end the frame early: the machine cuts half a job.
    QTest::newRow("ETX between commands")
        << QByteArray("IN;PD0,0;\x03PD5,5;") << "control byte 0x03 at offset 9";
    QTest::newRow("STX") << QByteArray("\x02IN;") << "control byte 0x02 at offset 0";
    QTest::newRow("zero byte") << QByteArray("IN;\0PD;", 7) << "control byte 0x00 at offset 3";
    QTest::newRow("zero byte in a number")
        << QByteArray("IN;PD1\0,1;", 10) << "control byte 0x00 at offset 6";
    QTest::newRow("binary byte") << QByteArray("IN;\xff") << "byte 0xff at offset 3";
    QTest::newRow("punctuation between commands")
        << QByteArray("IN;PU0,0;@") << "\"@\" at offset 9";
    QTest::newRow("one letter") << QByteArray("IN;P;")
                                << "\"P;\", which is not an HP-GL command at offset 3";
    QTest::newRow("letter at the end")
        << QByteArray("IN;P") << "\"P\", which is not an HP-GL command at offset 3";
    QTest::newRow("x without y") << QByteArray("IN;PA10;") << "PA with an x and no y at offset 5";
    QTest::newRow("x without y at the end")
        << QByteArray("IN;PD10,20,30") << "PD with an x and no y at offset 11";
    QTest::newRow("sign without digits")
        << QByteArray("IN;PA-,5;") << "a sign or point without digits at offset 5";
    QTest::newRow("two points") << QByteArray("IN;PA..5,1;")
                                << "a sign or point without digits at offset 5";
    QTest::newRow("number beyond the range")
        << QByteArray("IN;PA1073741824,0;") << "a number beyond HP-GL's range at offset 5";
    QTest::newRow("exponent") << QByteArray("IN;PA1e3,0;") << "PA with an x and no y at offset 5";
    QTest::newRow("garbage in a numeric command") << QByteArray("IN;VS10#;") << "\"#\" at offset 7";
    QTest::newRow("IP with three numbers")
        << QByteArray("IN;IP1,2,3;") << "IP with 3 numbers (it takes 0, 2 or 4) at offset 3";
    QTest::newRow("IP with five numbers")
        << QByteArray("IN;IP1,2,3,4,5;") << "IP with more than 4 numbers at offset 13";
    QTest::newRow("SC with an empty range")
        << QByteArray("IN;SC0,0,0,10;") << "SC with an empty range at offset 3";
    QTest::newRow("SC with a zero factor")
        << QByteArray("IN;SC0,0,0,1,2;") << "SC with a zero factor at offset 3";
    QTest::newRow("SC of an unknown type")
        << QByteArray("IN;SC0,1,0,1,3;") << "SC of type 3 (types are 0, 1 and 2) at offset 3";
    QTest::newRow("escape that is not a serial-plotter instruction")
        << QByteArray("IN;\x1b[0m")
        << "escape sequence that is not a serial-plotter instruction (ESC \".\") at offset 3";
    QTest::newRow("escape at the end")
        << QByteArray("IN;\x1b.")
        << "escape sequence that is not a serial-plotter instruction (ESC \".\") at offset 3";
    QTest::newRow("printer escape that is no language switch")
        << QByteArray("IN;\x1b%5Q")
        << "escape sequence ESC \"%\" that does not switch to HP-GL at offset 3";
    QTest::newRow("RO of 45 degrees")
        << QByteArray("IN;RO45;") << "RO of 45 degrees (it takes 0, 90, 180 or 270) at offset 3";
    QTest::newRow("CI without a radius")
        << QByteArray("IN;CI;") << "CI with 0 numbers (it takes 1 or 2) at offset 3";
    QTest::newRow("AA without a sweep")
        << QByteArray("IN;AA1,2;") << "AA with 2 numbers (it takes 3 or 4) at offset 3";
    QTest::newRow("EA with one number")
        << QByteArray("IN;EA1;") << "EA with 1 number (it takes 2) at offset 3";
    QTest::newRow("IW with two numbers")
        << QByteArray("IN;IW1,2;") << "IW with 2 numbers (it takes 0 or 4) at offset 3";
    QTest::newRow("BZ without its end point")
        << QByteArray("IN;BZ1,2,3,4;") << "BZ with 4 numbers, not a multiple of 6 at offset 5";
    QTest::newRow("PM 3") << QByteArray("IN;PM3;") << "PM 3 (it takes 0, 1 or 2) at offset 3";
    QTest::newRow("EP with numbers")
        << QByteArray("IN;EP1,2;") << "EP with more than 1 number at offset 7";
    QTest::newRow("buffered label beyond a plotter's buffer")
        << QByteArray("IN;BL" + QByteArray(1025, 'a') + "\x03")
        << "a buffered label (BL) of more than 1024 characters at offset 3";
    QTest::newRow("PE with a control byte")
        << QByteArray("IN;PE7\x01;") << "control byte 0x01 in an encoded polyline (PE) at offset 6";
    QTest::newRow("PE number without its last digit")
        << QByteArray("IN;PE7??") << "an encoded number (PE) without its last digit at offset 6";
    QTest::newRow("PE x without y")
        << QByteArray("IN;PE7_;") << "\";\" in an encoded number (PE) at offset 7";
    QTest::newRow("DT with a control byte")
        << QByteArray("IN;DT\x02;LBa\x02") << "control byte 0x02 as label terminator at offset 5";
}

void tst_PltParser::refused()
{
    QFETCH(QByteArray, plt);
    QFETCH(QString, error);

    const PltParser::Result r = PltParser::parse(plt);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
    QVERIFY(r.job.isEmpty());
    QCOMPARE(r.errorOffset, error.section(QLatin1Char(' '), -1).toLongLong());
}

void tst_PltParser::jobText_data()
{
    QTest::addColumn<QByteArray>("plt");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("note");

    QByteArray everyPrintable;
    for (char c = '!'; c <= '~'; ++c)
        everyPrintable.append(c);

    QTest::newRow("serial-plotter escapes removed")
        << QByteArray("\x1b.Y\n\x1b.I81;;17:\x1b.N;19:\x1b.M500:\nIN;\x1b.(PU0,0;")
        << QByteArray("\n\nIN;PU0,0;") << "removed 5 serial-plotter escape sequences (ESC \".\")";
    QTest::newRow("label ended by ETX")
        << QByteArray("IN;LBHello\x03PU;") << QByteArray("IN;DT~,1;LBHello~PU;")
        << "1 label ended by ETX now ends with a terminator set by DT";
    QTest::newRow("terminator the label does not hold")
        << QByteArray("LBa~b\x03") << QByteArray("DT|,1;LBa~b|")
        << "1 label ended by ETX now ends with a terminator set by DT";
    QTest::newRow("second label keeps the terminator")
        << QByteArray("LBa\x03PU;LBb\x03") << QByteArray("DT~,1;LBa~PU;LBb~")
        << "2 labels ended by ETX now end with a terminator set by DT";
    QTest::newRow("second label holding it gets another")
        << QByteArray("LBa\x03LB~\x03") << QByteArray("DT~,1;LBa~DT|,1;LB~|")
        << "2 labels ended by ETX now end with a terminator set by DT";
    QTest::newRow("IN brings ETX back on the machine")
        << QByteArray("LBa\x03IN;LBb\x03") << QByteArray("DT~,1;LBa~IN;DT~,1;LBb~")
        << "2 labels ended by ETX now end with a terminator set by DT";
    QTest::newRow("lower-case label")
        << QByteArray("lbx\x03") << QByteArray("DT~,1;lbx~") << "1 label ended by ETX";
    QTest::newRow("the file's own terminator")
        << QByteArray("DT#;LBa#;LBb#") << QByteArray("DT#;LBa#;LBb#")
        << "the path length leaves out the strokes of 2 label characters";
    QTest::newRow("DT; brings ETX back")
        << QByteArray("DT#;LBa#DT;LBb\x03") << QByteArray("DT#;LBa#DT;DT~,1;LBb~")
        << "1 label ended by ETX";
    QTest::newRow("DT naming ETX")
        << QByteArray("DT\x03;LBa\x03") << QByteArray("DT;DT~,1;LBa~") << "1 label ended by ETX";
    QTest::newRow("buffered label")
        << QByteArray("BLab\x03PB;") << QByteArray("DT~,1;BLab~PB;") << "1 label ended by ETX";
    QTest::newRow("label holding STX dropped")
        << QByteArray("IN;LBa\x02"
                      "b\x03PU;")
        << QByteArray("IN;PU;") << "warning: dropped 1 label ";
    QTest::newRow("label holding ETX before its own terminator dropped")
        << QByteArray("IN;DT#;LBa\x03#PU;") << QByteArray("IN;DT#;PU;")
        << "warning: dropped 1 label ";
    QTest::newRow("label without an end dropped")
        << QByteArray("IN;PU0,0;LBabc") << QByteArray("IN;PU0,0;") << "warning: dropped 1 label ";
    QTest::newRow("label holding every printable byte dropped")
        << QByteArray("LB" + everyPrintable + "\x03LBok\x03") << QByteArray("DT~,1;LBok~")
        << "warning: dropped 1 label ";
    QTest::newRow("symbol mode takes any printable")
        << QByteArray("SM;;SM#;PU0,0;") << QByteArray("SM;;SM#;PU0,0;") << QString();
    QTest::newRow("printer escapes removed")
        << QByteArray("\x1b%0BIN;PU0,0;PD400,0;\x1b%0A\x1b" "E")
        << QByteArray("IN;PU0,0;PD400,0;") << "removed 3 printer escape sequences (ESC E";
    QTest::newRow("label ended by \";\" as pstoedit writes it")
        << QByteArray("IN;LBHi;PU0,0;PD400,0;") << QByteArray("IN;DT~,1;LBHi~PU0,0;PD400,0;")
        << "1 label without a terminator up to the end of the job now ends at the first \";\"";
    QTest::newRow("user-defined character passed on and said")
        << QByteArray("IN;UC2,4,99,-4,-4;PU0,0;") << QByteArray("IN;UC2,4,99,-4,-4;PU0,0;")
        << "warning: the size and path length leave out what UC draws";
    QTest::newRow("comment carried as it is")
        << QByteArray("IN;CO\"a; b\";PU0,0;") << QByteArray("IN;CO\"a; b\";PU0,0;") << QString();
    QTest::newRow("unknown commands passed through")
        << QByteArray("IN;VS10;LT;PW0.35;WU1;PM0;EP;")
        << QByteArray("IN;VS10;LT;PW0.35;WU1;PM0;EP;") << QString();
}

void tst_PltParser::jobText()
{
    QFETCH(QByteArray, plt);
    QFETCH(QByteArray, job);
    QFETCH(QString, note);

    const PltParser::Result r = PltParser::parse(plt);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.job, job);
    if (note.isEmpty())
        QVERIFY(r.notes.isEmpty());
    else
        QVERIFY2(r.notes.join(QLatin1Char('\n')).contains(note), qPrintable(r.notes.join('\n')));
    // What the machine gets reads the same way and needs no more changes.
    const PltParser::Result again = PltParser::parse(r.job);
    QVERIFY(again.ok);
    QCOMPARE(again.job, r.job);
    QVERIFY(!again.job.contains('\x03'));
}

void tst_PltParser::movesReachTheSink()
{
    QList<QPair<QLineF, bool>> moves;
    const PltParser::Result r
        = PltParser::parse("IN;PU40,0;PD80,0;PR0,40;PU;PA0,0;", [&](const QLineF &move, bool cut) {
              moves.append({move, cut});
          });
    QVERIFY(r.ok);
    const QList<QPair<QLineF, bool>> expected{{QLineF(0, 0, 1, 0), false},
                                              {QLineF(1, 0, 2, 0), true},
                                              {QLineF(2, 0, 2, 1), true},
                                              {QLineF(2, 1, 0, 0), false}};
    QCOMPARE(moves, expected);
}

void tst_PltParser::realWorldFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    // Figures found without this parser (README.md beside them says how), stored so the test
    // needs none of the tools.
    QFile sizes(QStringLiteral(ZEL_TEST_DATA_DIR "/pltjobs/expected-sizes.txt"));
    QVERIFY(sizes.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!sizes.atEnd()) {
        const QString line = QString::fromUtf8(sizes.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(f.size(), 4);
        QTest::newRow(qPrintable(f.at(0))) << f.at(0) << f.at(1).toDouble() << f.at(2).toDouble();
    }
}

void tst_PltParser::realWorldFiles()
{
    QFETCH(QString, file);
    QFETCH(double, width);
    QFETCH(double, height);

    const QByteArray bytes = readJob(file);
    QVERIFY(!bytes.isEmpty());
    const PltParser::Result r = PltParser::parse(bytes);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY2(qAbs(r.cut.width() - width) <= width / 100,
             qPrintable(QStringLiteral("width %1 mm").arg(r.cut.width())));
    QVERIFY2(qAbs(r.cut.height() - height) <= height / 100,
             qPrintable(QStringLiteral("height %1 mm").arg(r.cut.height())));
    QVERIFY(r.pathLengthMm > 0);
    for (const char c : r.job)
        QVERIFY2(uchar(c) >= 0x20 || c == '\n' || c == '\r' || c == '\t',
                 qPrintable(QStringLiteral("control byte 0x%1").arg(uchar(c), 2, 16)));
    if (bytes.contains('\x03'))
        QVERIFY(r.notes.join(QLatin1Char(' ')).contains(QLatin1String("ended by ETX")));
    if (bytes.contains('\x1b'))
        QVERIFY(r.notes.join(QLatin1Char(' ')).contains(QLatin1String("escape sequence")));
    QVERIFY2(!r.notes.join(QLatin1Char(' ')).contains(QLatin1String("warning")),
             qPrintable(r.notes.join(QLatin1Char('\n'))));
    const PltParser::Result again = PltParser::parse(r.job);
    QCOMPARE(again.cut.width(), r.cut.width());
    QCOMPARE(again.pathLengthMm, r.pathLengthMm);
}

// pic2plot's four shapes side by side: each must be in the picture, where the drawing has it.
void tst_PltParser::previewShowsEveryShape()
{
    const PltFile job = PltFile::fromBytes(readJob(QStringLiteral("pic2plot-shapes.plt")),
                                           QStringLiteral("shapes"));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    PltPreview preview(job);
    QImage image(preview.fittingSize(1200), QImage::Format_RGB32);
    QPainter painter(&image);
    preview.paint(painter, QRectF(QPointF(0, 0), image.size()));
    painter.end();
    // The cut paths are blue: the columns they fill, from the first to the last.
    QVector<bool> cutColumn(image.width());
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height() && !cutColumn[x]; ++y) {
            const QColor c = image.pixelColor(x, y);
            cutColumn[x] = c.blue() > 120 && c.red() < 100 && c.green() < 120;
        }
        if (cutColumn[x]) {
            last = x;
            if (first < 0)
                first = x;
        }
    }
    QVERIFY(last > first);
    // Box 0-1 in, circle 1.5-2.3, ellipse 2.8-3.8, arc 4.3-4.8, in 4.8 in; gaps between.
    const struct { double from, to; bool drawn; } bands[] = {
        {0.02, 0.19, true},  {0.22, 0.29, false}, {0.33, 0.46, true}, {0.49, 0.56, false},
        {0.60, 0.77, true},  {0.81, 0.88, false}, {0.91, 0.98, true}};
    for (const auto &band : bands) {
        bool any = false;
        for (int x = first + int(band.from * (last - first));
             x <= first + int(band.to * (last - first)); ++x)
            any = any || cutColumn[x];
        QVERIFY2(any == band.drawn,
                 qPrintable(QStringLiteral("%1 to %2: %3").arg(band.from).arg(band.to).arg(any)));
    }
}


// A job's text comes from the file's bytes and goes back to the same bytes when the preview
// reads it, whether ASCII (converted directly) or not.
void tst_PltParser::fileTextKeptAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QStringLiteral("IN;DT#;LBcut here#PU0,0;PD400,0;");
    QTest::newRow("two-byte letter") << QStringLiteral("IN;DT#;LBcaf\u00e9#PU0,0;PD400,0;");
    QTest::newRow("three-byte sign") << QStringLiteral("IN;DT#;LB5 \u20ac#PU0,0;PD400,0;");
    QTest::newRow("outside the BMP")
        << QStringLiteral("IN;DT#;LB\U0001F600#PU0,0;PD400,0;");
    QTest::newRow("last character not ASCII") << QStringLiteral("IN;PU0,0;PD400,0;DT#;LB\u00e9#");
}

void tst_PltParser::fileTextKeptAsItIs()
{
    QFETCH(QString, text);
    const QByteArray bytes = text.toUtf8();
    const PltFile job = PltFile::fromBytes(bytes, QStringLiteral("job"));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.text, text);
    QCOMPARE(PltFile::bytesOf(job.text), bytes);
}

QTEST_MAIN(tst_PltParser)
#include "tst_pltparser.moc"
