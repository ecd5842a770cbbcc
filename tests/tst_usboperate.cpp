// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/usboperate.h>

#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Upper limit for a single wait in milliseconds. The waits end as soon as their condition holds,
// so a large value costs time only on failure.
constexpr int timeoutMs = 10000;

// The machine's end of a pseudo-terminal: the transport opens the slave path, the test
// reads and writes the master.
class PtyPeer : public QObject
{
public:
    // When openpty() fails, m_path stays empty and isOpen() returns false, which the tests check
    // first. The master is made non-blocking because readMaster() reads until nothing is left and
    // would otherwise hang on its last read. The slave is kept open here too, so the master sees
    // no hang-up before the transport has opened the path.
    PtyPeer()
    {
        // Left in the terminal's default mode: making it raw is the transport's job.
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(::ttyname(m_slave));
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    }
    ~PtyPeer() override
    {
        closeMaster();
        closeSlave();
    }

    bool isOpen() const { return m_master >= 0 && !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QByteArray received() const { return m_received; }
    bool hungUp() const { return m_hungUp; }

    // Writes all of bytes, waiting for room when the terminal's buffer is full.
    bool write(const QByteArray &bytes)
    {
        // A terminal takes only part of a large block at a time, so done marks how far the writing
        // has come. Empty input returns true at once.
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n
                = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += int(n);
            } else if (errno == EAGAIN) {
                // The buffer is full. After waiting for room, pending events are processed so that
                // a reader on this thread's event loop gets its turn to empty it.
                pollfd p{m_master, POLLOUT, 0};
                ::poll(&p, 1, timeoutMs);
                QCoreApplication::processEvents();
            } else if (errno != EINTR) {
                // An interrupted call is repeated with the same rest. Other errors end the
                // writing, possibly with part of the bytes already sent.
                return false;
            }
        }
        return true;
    }
    void closeMaster()
    {
        // The notifier goes first, since it must not watch a descriptor that is already closed.
        // Resetting both members lets the destructor call this again after a test has done so.
        delete m_notifier;
        m_notifier = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    // Lets a test give up the peer's own slave descriptor early, so that a hang-up depends on the
    // transport alone.
    void closeSlave()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        m_slave = -1;
    }

private:
    // Runs from the notifier, so received() and hungUp() change only while the event loop runs. It
    // empties the terminal completely on each call.
    void readMaster()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0) {
                m_received.append(chunk, int(n));
                continue;
            }
            // Nothing more for now; the notifier calls again when new bytes arrive.
            if (n < 0 && errno == EAGAIN)
                return;
            // Every slave descriptor is closed.
            m_hungUp = true;
            // A hung-up master keeps reporting that it is readable, so the notifier would fire
            // without end.
            m_notifier->setEnabled(false);
            return;
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    // Grows over the whole life of the peer and is never cleared. Comparing it in full therefore
    // also reveals bytes that should not have come.
    QByteArray m_received;
    bool m_hungUp = false;
};

// Lists the first argument of each recorded signal in order. In these tests 1 stands for
// connected, 0 for disconnected and 2 for a failed attempt, so {1, 0} is a connection that later
// ended.
QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toInt();
    return result;
}

// The stream may be cut into signals at any point, so the tests compare the joined bytes and not
// the single blocks.
QByteArray joined(const QSignalSpy &spy)
{
    QByteArray result;
    for (const QList<QVariant> &arguments : spy)
        result += arguments.at(0).toByteArray();
    return result;
}

} // namespace

// Drives the transport against a pseudo-terminal whose other end the test holds. Most tests follow
// one pattern: open a PtyPeer, attach the spies, call usbConnect(), wait for the status on the
// event loop, then move bytes and compare both ends. The spies come before the connect so that no
// status is missed, and the full status list is compared so that an extra or repeated report fails
// as well.
class tst_UsbOperate : public QObject
{
    Q_OBJECT
private slots:
    void connectOutcome_data();
    void connectOutcome();
    void staleOutcomeIsDropped();
    void bytesBothWays_data();
    void bytesBothWays();
    void largeWriteArrivesInOrder_data();
    void largeWriteArrivesInOrder();
    void hangUpReportsOnceThenReconnects();
    void secondConnectReplacesTheFirst();
    void destructorClosesTheDevice();
};

void tst_UsbOperate::connectOutcome_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<QList<int>>("expected");
    // A regular expression for the expected warning; empty means that none is announced.
    QTest::addColumn<QString>("warning");

    QTest::newRow("pty connects") << "pty" << false << QList<int>{1} << QString();
    QTest::newRow("pty connects exclusively") << "pty" << true << QList<int>{1} << QString();
    QTest::newRow("missing path")
        << "missing" << false << QList<int>{2}
        << "^UsbOperate::usbConnect: cannot open .*/absent: No such file or directory$";
    // Opening a regular file works, so it has to be refused by its type. The test then makes sure
    // that the content is untouched.
    QTest::newRow("regular file refused")
        << "file" << false << QList<int>{2}
        << "^UsbOperate::usbConnect: cannot use .*: not a character device$";
    QTest::newRow("directory") << "directory" << false << QList<int>{2}
                               << "^UsbOperate::usbConnect: cannot open .*: Is a directory$";
    QTest::newRow("locked by another user")
        << "locked" << true << QList<int>{2}
        << "^UsbOperate::usbConnect: cannot lock .*: Resource temporarily unavailable$";
    // The target is used as the path itself. It is a character device, so connecting succeeds, and
    // its first read gives end of file: 1, then 0.
    QTest::newRow("end of file disconnects")
        << "/dev/null" << false << QList<int>{1, 0} << QString();
}

void tst_UsbOperate::connectOutcome()
{
    QFETCH(QString, target);
    QFETCH(bool, exclusive);
    QFETCH(QList<int>, expected);
    QFETCH(QString, warning);

    PtyPeer peer;
    QVERIFY(peer.isOpen());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = target;
    // Declared outside the branch so that its lock lasts until the end of the test and not just
    // through the setup.
    UsbOperate holder;
    if (target == "pty") {
        path = peer.path();
    } else if (target == "missing") {
        path = dir.filePath("absent");
    } else if (target == "directory") {
        path = dir.path();
    } else if (target == "file") {
        path = dir.filePath("job.plt");
        // Closed at the end of this branch, so the content is on disk before the transport tries
        // the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("IN;PU0,0;");
    } else if (target == "locked") {
        path = peer.path();
        QSignalSpy held(&holder, &UsbOperate::statusChanged);
        holder.usbConnect(path, UsbOperate::ReadWrite, true);
        // The lock is certain only once the holder reports its connection; an earlier second
        // attempt could win it instead.
        QVERIFY(held.wait(timeoutMs));
        QCOMPARE(held.at(0).at(0).toInt(), 1);
    }

    UsbOperate usb;
    QSignalSpy spy(&usb, &UsbOperate::statusChanged);
    QVERIFY(spy.isValid());
    // Has to be announced before the call that causes it. An announced warning that never comes
    // fails the test too.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    usb.usbConnect(path, UsbOperate::ReadWrite, exclusive);
    QCOMPARE(spy.count(), 0); // the outcome comes later, on the event loop
    QTRY_COMPARE_WITH_TIMEOUT(statuses(spy), expected, timeoutMs);

    // A refused path must be neither truncated nor written to.
    if (target == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("IN;PU0,0;"));
    }
}

// Two attempts are started without running the event loop in between, so the first has failed
// before its outcome is delivered. Only the 1 of the second may be reported, never the 2 of the
// first.
void tst_UsbOperate::staleOutcomeIsDropped()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    UsbOperate usb;
    QSignalSpy spy(&usb, &UsbOperate::statusChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^UsbOperate::usbConnect: cannot open "));
    usb.usbConnect(QStringLiteral("/nonexistent/lp0"), UsbOperate::ReadWrite, false);
    usb.usbConnect(peer.path(), UsbOperate::ReadWrite, false);
    QVERIFY(spy.wait(timeoutMs));
    // A second round trip lets any late outcome of the first attempt show up.
    QVERIFY(peer.write("x"));
    QSignalSpy reads(&usb, &UsbOperate::readData);
    QVERIFY(reads.wait(timeoutMs));
    QCOMPARE(statuses(spy), QList<int>{1});
}

void tst_UsbOperate::bytesBothWays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // False for bytes that are not valid UTF-8. send() takes a QString, which can't carry them, so
    // such a row checks reading only.
    QTest::addColumn<bool>("validText");

    // The literal is split because a hex escape takes in all hex digits that follow: "\x0216"
    // would be read as one character.
    QTest::newRow("read frame") << QByteArray("\x02"
                                              "16;CMD;GET138;\x03")
                                << true;
    // The length is given because the data contains zeros. Without it the array would end after
    // the first two bytes.
    QTest::newRow("control bytes and zero") << QByteArray("\x02\x03\x00\x03\x02\x00", 6) << true;
    // In its default mode a terminal acts on these: 0x03 interrupts, 0x04 ends the input, 0x13
    // stops the output, and a carriage return becomes a line feed. They pass unchanged only when
    // the transport has made the terminal raw.
    QTest::newRow("interrupt and line characters")
        << QByteArray("\x03\x1a\x1c\x04\r\n\x11\x13\x7f\x08", 10) << true;
    QTest::newRow("non-ASCII UTF-8") << QByteArray("\x02"
                                                   "CCMD;2,0,主动转刀自送料平板机,ü,✓;\x03")
                                     << true;
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QTest::newRow("every byte value") << all << false;
}

void tst_UsbOperate::bytesBothWays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, validText);

    PtyPeer peer;
    QVERIFY(peer.isOpen());
    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    QSignalSpy reads(&usb, &UsbOperate::readData);
    QSignalSpy writes(&usb, &UsbOperate::writeData);
    usb.usbConnect(peer.path(), UsbOperate::ReadWrite, false);
    QVERIFY(status.wait(timeoutMs));

    QVERIFY(peer.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(joined(reads), bytes, timeoutMs);

    if (validText) {
        // The size is passed on so that zeros within the data do not end the text early.
        usb.send(QString::fromUtf8(bytes.constData(), bytes.size()));
        QTRY_COMPARE_WITH_TIMEOUT(peer.received(), bytes, timeoutMs);
        QCOMPARE(joined(writes), bytes);
    }
    // A control byte taken as end of file would show up here as an added 0.
    QCOMPARE(statuses(status), QList<int>{1});
}

void tst_UsbOperate::largeWriteArrivesInOrder_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("far more than the terminal buffers") << 1024 * 1024;
    // A job the TCP link carries must not be refused here either.
    QTest::newRow("larger than 64 MiB") << 64 * 1024 * 1024 + 4096;
}

void tst_UsbOperate::largeWriteArrivesInOrder()
{
    QFETCH(int, size);

    PtyPeer peer;
    QVERIFY(peer.isOpen());
    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    QSignalSpy writes(&usb, &UsbOperate::writeData);
    usb.usbConnect(peer.path(), UsbOperate::ReadWrite, false);
    QVERIFY(status.wait(timeoutMs));

    // Numbered PLT lines, then two short frames that must queue behind them.
    QByteArray job;
    // The loop may pass size by less than one line. A line has at most 17 bytes, so 32 spare bytes
    // avoid a new allocation.
    job.reserve(size + 32);
    for (int i = 0; job.size() < size; ++i)
        job += "PD" + QByteArray::number(i) + ",切;";
    // Cutting to size - 2 and adding two line feeds gives exactly size bytes. The cut must not
    // split the three bytes of 切, since these would not survive fromUtf8(). For 1048576 it falls
    // at the end of a line, for 67112960 right after a comma; check this when changing a size.
    job.truncate(size - 2);
    job += "\n\n";
    const QByteArray tail1("\x02"
                           "15;CCMD;1010;\x03");
    const QByteArray tail2("\x02"
                           "16;CMD;GET138;\x03");
    usb.send(QString::fromUtf8(job));
    usb.send(QString::fromUtf8(tail1));
    usb.send(QString::fromUtf8(tail2));

    const QByteArray expected = job + tail1 + tail2;
    // The event loop has not run since the first send, so the whole amount still counts as
    // waiting.
    QCOMPARE(usb.bytesToWrite(), qint64(expected.size()));
    // Waiting on the size avoids comparing megabytes at each poll. The longer limit allows for the
    // small portions a terminal passes on.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), expected.size(), 120000);
    // A plain condition rather than QCOMPARE, as the data is far too large to be of use in a
    // failure message.
    QVERIFY(peer.received() == expected);
    QVERIFY(joined(writes) == expected);
    QCOMPARE(usb.bytesToWrite(), qint64(0));
    QCOMPARE(statuses(status), QList<int>{1});
}

void tst_UsbOperate::hangUpReportsOnceThenReconnects()
{
    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    QSignalSpy reads(&usb, &UsbOperate::readData);
    {
        // The inner scope destroys the first peer before the second is opened.
        PtyPeer first;
        QVERIFY(first.isOpen());
        usb.usbConnect(first.path(), UsbOperate::ReadWrite, false);
        QVERIFY(status.wait(timeoutMs));
        // Closing the master is what the transport sees as the machine going away.
        first.closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(statuses(status), (QList<int>{1, 0}), timeoutMs);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^UsbOperate::send: .*: not connected"));
    // Must be dropped with a warning and not kept for later: the comparison of what the second
    // terminal received would show it.
    usb.send(QStringLiteral("lost"));

    PtyPeer second;
    QVERIFY(second.isOpen());
    usb.usbConnect(second.path(), UsbOperate::ReadWrite, false);
    QTRY_COMPARE_WITH_TIMEOUT(statuses(status).size(), 3, timeoutMs);
    QVERIFY(second.write("\x02"
                         "17;CCMD;1010,2;\x03"));
    QTRY_COMPARE_WITH_TIMEOUT(joined(reads),
                              QByteArray("\x02"
                                         "17;CCMD;1010,2;\x03"),
                              timeoutMs);
    usb.send(QStringLiteral("\x02"
                            "15;CCMD;1010;\x03"));
    QTRY_COMPARE_WITH_TIMEOUT(second.received(),
                              QByteArray("\x02"
                                         "15;CCMD;1010;\x03"),
                              timeoutMs);
    // No second disconnect from the first terminal in between: exactly one 0.
    QCOMPARE(statuses(status), (QList<int>{1, 0, 1}));
}

void tst_UsbOperate::secondConnectReplacesTheFirst()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    QSignalSpy reads(&usb, &UsbOperate::readData);
    usb.usbConnect(peer.path(), UsbOperate::ReadWrite, true);
    QVERIFY(status.wait(timeoutMs));
    // Still locked by the first descriptor unless it was closed first.
    usb.usbConnect(peer.path(), UsbOperate::ReadWrite, true);
    // Replacing a connection reports no 0 for the old one, just a second 1.
    QTRY_COMPARE_WITH_TIMEOUT(statuses(status), (QList<int>{1, 1}), timeoutMs);

    QVERIFY(peer.write("abc"));
    // Also shows that the old connection no longer reads from the same terminal, where it could
    // take some of the bytes.
    QTRY_COMPARE_WITH_TIMEOUT(joined(reads), QByteArray("abc"), timeoutMs);
    usb.send(QStringLiteral("def"));
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(), QByteArray("def"), timeoutMs);
}

void tst_UsbOperate::destructorClosesTheDevice()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    // On the heap, so the test can end its life at a chosen moment while the peer is still there
    // to watch.
    auto *usb = new UsbOperate;
    QSignalSpy status(usb, &UsbOperate::statusChanged);
    usb->usbConnect(peer.path(), UsbOperate::ReadWrite, false);
    QVERIFY(status.wait(timeoutMs));
    peer.closeSlave(); // the transport now holds the only slave descriptor
    QVERIFY(!peer.hungUp());
    delete usb;
    // The peer learns of the hang-up through its notifier, so the event loop has to run before the
    // flag can change.
    QTRY_VERIFY_WITH_TIMEOUT(peer.hungUp(), timeoutMs);
}

QTEST_MAIN(tst_UsbOperate)
#include "tst_usboperate.moc"
