// SPDX-License-Identifier: LGPL-3.0-or-later
// The Inkscape extensions in Debian's Inkscape, headless, with a profile folder of the test's
// own into which the built extensions are linked as a user links them: Save as "Zel cutter
// job" measures at the drawing's size and agrees with Inkscape's own HP-GL export, the job it
// writes is byte for byte what zelctl cuts for the drawing, and Send to cutter hands the job
// to a simulated machine through zel-panel, which cuts it. Skipped, with the reason, where
// Inkscape or Xvfb is not installed.
#include "machinesimulator.h"
#include "pltfile.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

const QString BinDir = QStringLiteral(ZEL_BINARY_DIR "/bin");
const QString Extensions = QStringLiteral(ZEL_BINARY_DIR "/share/inkscape/extensions/zeldevice");
// Inkscape starts in a second or two; loaded by other tests it may take far longer.
constexpr int RunMs = 120000;

QString fixture(const char *name)
{
    return QStringLiteral(ZEL_TEST_DATA_DIR "/svg/") + QLatin1String(name);
}

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;

    QString describe() const
    {
        return QStringLiteral("finished %1, exit %2, stdout %3, stderr %4")
            .arg(finished)
            .arg(exitCode)
            .arg(QString::fromUtf8(out.left(400)), err.left(2000));
    }
};

// Runs a program to its end, serving this process's events meanwhile (the simulator).
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(RunMs))
        return result;
    result.finished = finished.count() > 0 || finished.wait(RunMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Width and height in mm as "zelctl preview" reports them.
QSizeF previewSize(const QString &out)
{
    static const QRegularExpression size(QStringLiteral(" ([0-9.]+) x ([0-9.]+) mm, path"));
    const QRegularExpressionMatch m = size.match(out);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

bool within(double value, double expected, double share)
{
    return std::abs(value - expected) <= share * expected;
}

// The frame that carries the job.
QByteArray jobFrame(const ZelSim::MachineSimulator &machine)
{
    for (const QByteArray &frame : machine.receivedFrames()) {
        if (frame.contains("IN;"))
            return frame;
    }
    return QByteArray();
}

} // namespace

class tst_Inkscape : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveAsZelJob_data();
    void saveAsZelJob();
    void cutDrawingIsTheSavedJob();
    void sendIsRegistered();
    void sendCutsOnTheMachine();

private:
    // Inkscape's environment: its own profile, home and caches; /usr/bin first, so that the
    // extensions run on /usr/bin/python3 with Debian's inkex.
    QProcessEnvironment inkscapeEnvironment() const;
    void writePreferences(const QByteArray &extensionsGroup);
    // Starts Xvfb on a free display the first time; false (with why) when it cannot.
    bool startDisplay(QString *why);

    QString m_inkscape;
    QTemporaryDir m_dir;
    QString m_systemExtensions;
    QProcess m_xvfb;
    QString m_display;
};

void tst_Inkscape::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    m_inkscape = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
    if (m_inkscape.isEmpty())
        QSKIP("Inkscape is not installed (scripts/install-deps installs Debian's inkscape).");
    if (!QFile::exists(BinDir + QStringLiteral("/zelctl")))
        QSKIP("zelctl is not built (ZEL_BUILD_TOOLS off).");
    QVERIFY(m_dir.isValid());
    QDir root(m_dir.path());
    for (const char *folder : {"profile/extensions", "home", "cache", "config", "data", "run"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner));
    // As the README tells a user: a link to the installed extensions' folder.
    QVERIFY(QFile::link(Extensions, m_dir.filePath(QStringLiteral("profile/extensions/zeldevice"))));
    writePreferences(QByteArray());
    const Run data = run(m_inkscape, {QStringLiteral("--system-data-directory")},
                         inkscapeEnvironment());
    QVERIFY2(data.finished && data.exitCode == 0, qPrintable(data.describe()));
    m_systemExtensions = QString::fromUtf8(data.out).trimmed() + QStringLiteral("/extensions");
}

void tst_Inkscape::cleanupTestCase()
{
    // The panels the send extension started lose their display with it and end.
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(10000))
            m_xvfb.kill();
        m_xvfb.waitForFinished();
    }
}

QProcessEnvironment tst_Inkscape::inkscapeEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INKSCAPE_PROFILE_DIR"), m_dir.filePath(QStringLiteral("profile")));
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:") + env.value(QStringLiteral("PATH")));
    env.remove(QStringLiteral("PYTHONPATH"));
    if (m_display.isEmpty())
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void tst_Inkscape::writePreferences(const QByteArray &extensionsGroup)
{
    QFile file(m_dir.filePath(QStringLiteral("profile/preferences.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
               "<inkscape version=\"1\">\n  <group id=\"extensions\" "
               + extensionsGroup + " />\n</inkscape>\n");
}

bool tst_Inkscape::startDisplay(QString *why)
{
    if (!m_display.isEmpty())
        return true;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed (scripts/install-deps installs xvfb).");
        return false;
    }
    // -displayfd 1: Xvfb picks a free display and says its number on stdout once it serves.
    QSignalSpy said(&m_xvfb, &QProcess::readyReadStandardOutput);
    m_xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
    QByteArray number;
    while (!number.contains('\n') && (said.count() > 0 || said.wait(30000))) {
        said.clear();
        number += m_xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        *why = QStringLiteral("Xvfb did not start: %1")
                   .arg(QString::fromUtf8(m_xvfb.readAllStandardError()));
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

void tst_Inkscape::saveAsZelJob_data()
{
    QTest::addColumn<QString>("drawing");
    QTest::addColumn<QSizeF>("size"); // mm, of what is cut
    // Inkscape 1.2's HP-GL encoder scales by the view box twice when a user unit is neither
    // the page's unit nor a px (a 600 unit view box on a 6 in page comes out 0.96 times too
    // small), so it is the reference only for drawings in Inkscape's own conventions.
    QTest::addColumn<bool>("hpglReference");

    QTest::newRow("circles, mm page, view box halves") << fixture("circles.svg") << QSizeF(170, 80) << false;
    QTest::newRow("Bézier curves and an arc, in page") << fixture("beziers.svg") << QSizeF(127, 50.8) << false;
    QTest::newRow("nested transforms, cm page") << fixture("transforms.svg")
                                                << QSizeF(71.213, 71.213) << true;
    // Inkscape's own measure of the drawing (--query-all): 193.359 x 61.914 px.
    QTest::newRow("text converted to paths, px page") << fixture("text-as-paths.svg")
                                                       << QSizeF(51.160, 16.381) << true;
}

void tst_Inkscape::saveAsZelJob()
{
    QFETCH(QString, drawing);
    QFETCH(QSizeF, size);
    QFETCH(bool, hpglReference);
    const QString saved = m_dir.filePath(QFileInfo(drawing).baseName() + QStringLiteral(".plt"));
    const Run exported = run(m_inkscape,
                             {drawing, QStringLiteral("--export-extension=org.zeldevice.output.plt"),
                              QStringLiteral("--export-filename=") + saved},
                             inkscapeEnvironment());
    QVERIFY2(exported.finished && exported.exitCode == 0, qPrintable(exported.describe()));
    QVERIFY2(!exported.err.contains(QLatin1String("Traceback")), qPrintable(exported.describe()));

    const Run preview = run(BinDir + QStringLiteral("/zelctl"),
                            {QStringLiteral("preview"), saved, QStringLiteral("-o"),
                             saved + QStringLiteral(".png")},
                            QProcessEnvironment::systemEnvironment());
    QVERIFY2(preview.finished && preview.exitCode == 0, qPrintable(preview.describe()));
    const QSizeF measured = previewSize(QString::fromUtf8(preview.out));
    QVERIFY2(within(measured.width(), size.width(), 0.005)
                 && within(measured.height(), size.height(), 0.005),
             qPrintable(preview.describe()));

    // Byte for byte the job zelctl makes of the drawing.
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(file.readAll()), PltFile::read(drawing).text);

    if (!hpglReference)
        return;
    QProcessEnvironment env = inkscapeEnvironment();
    env.insert(QStringLiteral("PYTHONPATH"), m_systemExtensions);
    // Inkscape's own encoder as Inkscape runs it, without its knife-offset loops and overcut,
    // which change the shape.
    const Run hpgl = run(QStringLiteral("/usr/bin/python3"),
                         {m_systemExtensions + QStringLiteral("/hpgl_output.py"),
                          QStringLiteral("--toolOffset=0.0"), QStringLiteral("--overcut=0.0"),
                          QStringLiteral("--precut=false"), QStringLiteral("--autoAlign=false"),
                          drawing},
                         env);
    QVERIFY2(hpgl.finished && hpgl.exitCode == 0, qPrintable(hpgl.describe()));
    const PltFile reference = PltFile::fromBytes(hpgl.out, QStringLiteral("inkscape.hpgl"));
    QVERIFY2(reference.error.isEmpty(), qPrintable(reference.error));
    QVERIFY2(within(measured.width(), reference.cut.width(), 0.005)
                 && within(measured.height(), reference.cut.height(), 0.005),
             qPrintable(QStringLiteral("Inkscape's HP-GL: %1 x %2 mm")
                            .arg(reference.cut.width())
                            .arg(reference.cut.height())));
}

// zelctl cut of the drawing sends the machine the very frame that cutting the saved job does.
void tst_Inkscape::cutDrawingIsTheSavedJob()
{
    const QString drawing = fixture("beziers.svg");
    const QString saved = m_dir.filePath(QStringLiteral("cut-beziers.plt"));
    const Run exported = run(m_inkscape,
                             {drawing, QStringLiteral("--export-extension=org.zeldevice.output.plt"),
                              QStringLiteral("--export-filename=") + saved},
                             inkscapeEnvironment());
    QVERIFY2(exported.finished && exported.exitCode == 0, qPrintable(exported.describe()));

    ZelSim::MachineSimulator machine;
    QVERIFY(machine.listenTcp());
    machine.setJobTiming(10, 4);
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(machine.tcpPort());
    QByteArray frames[2];
    const QString jobs[2] = {drawing, saved};
    for (int i = 0; i < 2; ++i) {
        machine.clearReceivedFrames();
        const Run cut = run(BinDir + QStringLiteral("/zelctl"),
                            {QStringLiteral("cut"), jobs[i], QStringLiteral("--tcp"), tcp},
                            QProcessEnvironment::systemEnvironment());
        QVERIFY2(cut.finished && cut.exitCode == 0, qPrintable(cut.describe()));
        QVERIFY2(cut.err.isEmpty() || !cut.err.contains(QLatin1String("not cut")),
                 qPrintable(cut.describe()));
        frames[i] = jobFrame(machine);
        QVERIFY(!frames[i].isEmpty());
    }
    QCOMPARE(frames[0], frames[1]);
}

void tst_Inkscape::sendIsRegistered()
{
    QString why;
    if (!startDisplay(&why))
        QSKIP(qPrintable(why));
    const Run actions = run(m_inkscape, {QStringLiteral("--action-list")}, inkscapeEnvironment());
    QVERIFY2(actions.finished && actions.exitCode == 0, qPrintable(actions.describe()));
    QVERIFY2(actions.out.contains("org.zeldevice.send ") || actions.out.contains("org.zeldevice.send:"),
             qPrintable(actions.describe()));
    QVERIFY2(actions.out.contains("Send to cutter"), qPrintable(actions.describe()));
}

// Run as a batch with the dialog's values from the preferences, the extension returns at once
// with nothing on stderr (which Inkscape would show in a modal dialog), and the panel it
// starts connects, reads the machine and cuts the copies asked for.
void tst_Inkscape::sendCutsOnTheMachine()
{
    QString why;
    if (!startDisplay(&why))
        QSKIP(qPrintable(why));
    if (!QFile::exists(BinDir + QStringLiteral("/zel-panel")))
        QSKIP("zel-panel is not built.");
    ZelSim::MachineSimulator machine;
    QVERIFY(machine.listenTcp());
    machine.setJobTiming(20, 5);
    QSignalSpy started(&machine, &ZelSim::MachineSimulator::jobStarted);
    QSignalSpy finished(&machine, &ZelSim::MachineSimulator::jobFinished);
    writePreferences(QStringLiteral("org.zeldevice.send.address=\"127.0.0.1:%1\" "
                                    "org.zeldevice.send.copies=\"3\"")
                         .arg(machine.tcpPort())
                         .toUtf8());

    const QString drawing = fixture("transforms.svg");
    QProcessEnvironment env = inkscapeEnvironment();
    // The panel opens its window on the test's display, as on a desktop.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const Run send = run(m_inkscape,
                         {QStringLiteral("--batch-process"),
                          QStringLiteral("--actions=org.zeldevice.send.noprefs"), drawing},
                         env);
    QVERIFY2(send.finished && send.exitCode == 0, qPrintable(send.describe()));
    QVERIFY2(!send.err.contains(QLatin1String("Traceback")), qPrintable(send.describe()));

    QVERIFY2(finished.count() > 0 || finished.wait(RunMs), "the machine finished no job");
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(0).toInt(), 3);
    const QByteArray job = PltFile::read(drawing).text.toLocal8Bit();
    QCOMPARE(started.first().at(1).toInt(), job.size());
    QVERIFY(jobFrame(machine).contains(job));
}

QTEST_GUILESS_MAIN(tst_Inkscape)
#include "tst_inkscape.moc"
