// SPDX-License-Identifier: LGPL-3.0-or-later
// The PLT parser every tool shares: the size and path length of a job, what it refuses, and
// the text it hands on to the machine.
#include <pltparser.h>

#include <QtCore/QFile>
#include <QtTest/QtTest>

class tst_PltParser : public QObject
{
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
    void refused_data();
    void refused();
    void jobText_data();
    void jobText();
    void movesReachTheSink();
    void realWorldFiles_data();
    void realWorldFiles();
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
    QTest::newRow("SC without IP scales to the default A0 sheet")
        << QByteArray("IN;SC0,100,0,100;PU0,0;PD100,100;") << 840.0 << 1188.0
        << std::hypot(840.0, 1188.0) << 840.0;
    QTest::newRow("pen 0 does not cut")
        << QByteArray("IN;SP1;PU0,0;PD400,0;SP0;PD4000,0;") << 10.0 << 0.0 << 10.0 << 100.0;
    QTest::newRow("unknown commands do not count")
        << QByteArray("IN;VS10;PU0,0;PD400,0;EA8000,8000;CI500;PU;") << 10.0 << 0.0 << 10.0 << 10.0;
    QTest::newRow("encoded polyline skipped to its end")
        << QByteArray("IN;PE<=?@[;PU0,0;PD400,0;") << 10.0 << 0.0 << 10.0 << 10.0;
    QTest::newRow("label text is not a command")
        << QByteArray("IN;DT#;LBPD9999,9999;#PU0,0;PD400,0;") << 10.0 << 0.0 << 10.0 << 10.0;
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
        << QByteArray("IN;\x1b%-12345X")
        << "escape sequence that is not a serial-plotter instruction (ESC \".\") at offset 3";
    QTest::newRow("escape at the end")
        << QByteArray("IN;\x1b.")
        << "escape sequence that is not a serial-plotter instruction (ESC \".\") at offset 3";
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
        << QByteArray("DT#;LBa#;LBb#") << QByteArray("DT#;LBa#;LBb#") << QString();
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

    // The independent renderer's figures, stored so the test needs no hp2xx.
    QFile sizes(QStringLiteral(ZEL_TEST_DATA_DIR "/pltjobs/hp2xx-sizes.txt"));
    QVERIFY(sizes.open(QIODevice::ReadOnly | QIODevice::Text));
    double hpgl1Width = 0, hpgl1Height = 0;
    while (!sizes.atEnd()) {
        const QString line = QString::fromUtf8(sizes.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(f.size(), 3);
        QTest::newRow(qPrintable(f.at(0))) << f.at(0) << f.at(1).toDouble() << f.at(2).toDouble();
        if (f.at(0) == QLatin1String("graph-parabola-hpgl1.plt")) {
            hpgl1Width = f.at(1).toDouble();
            hpgl1Height = f.at(2).toDouble();
        }
    }
    QVERIFY(hpgl1Width > 0);
    // The same drawing in HP-GL/2, with plot size, pen widths and polygon mode around it.
    QTest::newRow("graph-parabola-hpgl2.plt")
        << QStringLiteral("graph-parabola-hpgl2.plt") << hpgl1Width << hpgl1Height;
}

void tst_PltParser::realWorldFiles()
{
    QFETCH(QString, file);
    QFETCH(double, width);
    QFETCH(double, height);

    QFile f(QStringLiteral(ZEL_TEST_DATA_DIR "/pltjobs/") + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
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
    const PltParser::Result again = PltParser::parse(r.job);
    QCOMPARE(again.cut.width(), r.cut.width());
    QCOMPARE(again.pathLengthMm, r.pathLengthMm);
}

QTEST_GUILESS_MAIN(tst_PltParser)
#include "tst_pltparser.moc"
