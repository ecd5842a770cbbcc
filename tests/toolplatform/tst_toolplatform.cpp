// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicenode.h"
#include "pseudoterminal.h"
#include "signalsource.h"
#include "toolsignal.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <csignal>

#ifndef ZEL_PORTABLE_TOOL_PLATFORM
#include <fcntl.h>
#include <unistd.h>
#endif

using ToolPlatform::PseudoTerminal;
using ToolPlatform::SignalSource;

class TstToolPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signalReachesTheEventLoop_data();
    void signalReachesTheEventLoop();
    void replacedHandlerIsWatchedAgain();
    void defaultActionComesBack();
    void pseudoTerminal();
#ifndef ZEL_PORTABLE_TOOL_PLATFORM
    void deviceNode_data();
    void deviceNode();
#endif
};

void TstToolPlatform::signalReachesTheEventLoop_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("raised");
    const QList<QPair<const char *, int>> signals_ = {
        {"Ctrl-C", ToolSignal::Interrupt},
        {"SIGTERM", ToolSignal::Terminate},
#ifndef ZEL_PORTABLE_TOOL_PLATFORM
        {"SIGHUP", ToolSignal::Hangup},
        {"SIGPIPE", ToolSignal::BrokenPipe},
#endif
    };
    for (const auto &[name, number] : signals_) {
        QTest::addRow("%s raised", name) << number << true;
        QTest::addRow("%s told", name) << number << false;
    }
}

// Raised: the system delivers it to the handler. Told: a tool saw it another way (a write
// failing with EPIPE) and says so from wherever it is.
void TstToolPlatform::signalReachesTheEventLoop()
{
    QFETCH(int, number);
    QFETCH(bool, raised);
    SignalSource source;
    QSignalSpy caught(&source, &SignalSource::caught);
    if (raised)
        QCOMPARE(std::raise(number), 0);
    else
        SignalSource::notify(number);
    QVERIFY(caught.wait());
    QCOMPARE(caught.first().first().toInt(), number);
}

// Qt's sockets set SIGPIPE to be ignored before they write; a tool takes its handlers back.
void TstToolPlatform::replacedHandlerIsWatchedAgain()
{
    SignalSource source;
    QSignalSpy caught(&source, &SignalSource::caught);
    std::signal(ToolSignal::Terminate, SIG_IGN);
    source.watch();
    QCOMPARE(std::raise(ToolSignal::Terminate), 0);
    QVERIFY(caught.wait());
    QCOMPARE(caught.first().first().toInt(), ToolSignal::Terminate);
}

// A tool that is done watching must not swallow the next Ctrl-C.
void TstToolPlatform::defaultActionComesBack()
{
    {
        SignalSource source;
    }
    for (const int number : {ToolSignal::Interrupt, ToolSignal::Terminate}) {
        const auto previous = std::signal(number, SIG_DFL);
        QVERIFY2(previous == SIG_DFL, qPrintable(QString::number(number)));
    }
}

void TstToolPlatform::pseudoTerminal()
{
    PseudoTerminal terminal;
#ifdef ZEL_PORTABLE_TOOL_PLATFORM
    QVERIFY(!terminal.open());
    QCOMPARE(terminal.error(), QStringLiteral("this system has no pseudo-terminals"));
    QVERIFY(terminal.path().isEmpty());
    terminal.write("nowhere"); // nothing to write to, and nothing breaks
    terminal.close();
#else
    QVERIFY2(terminal.open(), qPrintable(terminal.error()));
    // The peer's end, as a host opens a serial device.
    const int peer = ::open(QFile::encodeName(terminal.path()).constData(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(peer >= 0);
    auto readPeer = [peer] {
        char buffer[64];
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    };
    // Raw both ways: ETX and a line break arrive as bytes, nothing is echoed back.
    const QByteArray frame("\x02"
                           "12;\n;\x03",
                           7);
    QSignalSpy read(&terminal, &PseudoTerminal::bytesRead);
    QByteArray arrived;
    connect(&terminal, &PseudoTerminal::bytesRead, this,
            [&](const QByteArray &bytes) { arrived += bytes; });
    QCOMPARE(::write(peer, frame.constData(), size_t(frame.size())), ssize_t(frame.size()));
    QTRY_COMPARE(arrived, frame);
    QVERIFY(readPeer().isEmpty());
    terminal.write(frame);
    QByteArray back;
    QTRY_COMPARE(back += readPeer(), frame);
    // Closing from a slot of bytesRead ends the read loop; nothing is emitted afterwards.
    connect(&terminal, &PseudoTerminal::bytesRead, &terminal, &PseudoTerminal::close);
    QSignalSpy failed(&terminal, &PseudoTerminal::failed);
    read.clear();
    QCOMPARE(::write(peer, "x", 1), ssize_t(1));
    QVERIFY(read.wait());
    terminal.write("after");
    QCoreApplication::processEvents();
    QCOMPARE(read.size(), 1);
    QCOMPARE(failed.size(), 0);
    ::close(peer);
#endif
}

#ifndef ZEL_PORTABLE_TOOL_PLATFORM
void TstToolPlatform::deviceNode_data()
{
    QTest::addColumn<QString>("name"); // below a scratch folder that holds a file "job.plt"
    QTest::addColumn<int>("kind");
    QTest::newRow("character device") << "/dev/null" << int(ToolPlatform::NodeKind::DeviceNode);
    QTest::newRow("regular file") << "job.plt" << int(ToolPlatform::NodeKind::NotDevice);
    QTest::newRow("folder") << "." << int(ToolPlatform::NodeKind::NotDevice);
    QTest::newRow("missing") << "lp9" << int(ToolPlatform::NodeKind::Missing);
    QTest::newRow("below a file") << "job.plt/lp0" << int(ToolPlatform::NodeKind::Unreadable);
}

void TstToolPlatform::deviceNode()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QTemporaryDir scratch;
    QFile job(scratch.filePath(QStringLiteral("job.plt")));
    QVERIFY(job.open(QIODevice::WriteOnly));
    const QString path = name.startsWith(QLatin1Char('/')) ? name : scratch.filePath(name);
    QString reason;
    QCOMPARE(int(ToolPlatform::deviceNodeKind(path, &reason)), kind);
    // Only an unreadable path has a reason, the system's own ("Not a directory").
    QCOMPARE(reason.isEmpty(), kind != int(ToolPlatform::NodeKind::Unreadable));
}
#endif

QTEST_GUILESS_MAIN(TstToolPlatform)
#include "tst_toolplatform.moc"
