// SPDX-License-Identifier: LGPL-3.0-or-later
// Replays the fuzzers' seed inputs and every input a fuzzer once found a fault with
// (tests/data/<target>/) through the same harnesses, so a fixed fault stays fixed in the
// ordinary test suite too.
#include "../fuzz/clientharness.h"
#include "../fuzz/cloudclientharness.h"
#include "../fuzz/cloudharness.h"
#include "../fuzz/codecharness.h"
#include "../fuzz/hostinputharness.h"
#include "../fuzz/livechannelharness.h"
#include "../fuzz/receiveharness.h"
#include "frame_p.h"
#include "testsupport.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

class tst_StoredInputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void replay_data();
    void replay();
    void unfinishedFrameStaysBounded();
};

void tst_StoredInputs::initTestCase()
{
    QVERIFY(ZelTest::pluginRoot());
}

void tst_StoredInputs::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");
    for (const QString &target : {QStringLiteral("receive"), QStringLiteral("codec"),
                                  QStringLiteral("cloud"), QStringLiteral("cloudclient"),
                                  QStringLiteral("livechannel"), QStringLiteral("hostinput"),
                                  QStringLiteral("client")}) {
        for (const QString &root : {QStringLiteral(ZEL_SOURCE_DIR "/fuzz/corpus/"),
                                    QStringLiteral(ZEL_TEST_DATA_DIR "/")}) {
            const QDir dir(root + target);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                const QString path = dir.filePath(name);
                QTest::newRow(qPrintable(target + QLatin1Char('/') + name)) << target << path;
            }
        }
    }
}

void tst_StoredInputs::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFile input(file);
    QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray bytes = input.readAll();

    QString fault;
    ZelFuzz::FakeCloud cloud;
    if (target == QLatin1String("codec")) {
        fault = ZelFuzz::exerciseCodec(bytes);
    } else if (target == QLatin1String("client")) {
        // The device object as the fuzzer holds it: its inputs name keys by their place.
        ZelFuzz::ReusedDevice device;
        const ZelFuzz::ClientKeys keys(device.device());
        ZelFuzz::ClientRun run(device.device(), keys);
        fault = run.feed(bytes);
    } else {
        QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
        QVERIFY(device);
        if (target == QLatin1String("receive")) {
            fault = ZelFuzz::feedReceivePath(device.data(), bytes);
        } else if (target == QLatin1String("cloud")) {
            fault = ZelFuzz::feedCloudReplies(device.data(), bytes);
        } else if (target == QLatin1String("cloudclient")) {
            fault = ZelFuzz::feedCloudClient(device.data(), cloud, bytes);
        } else if (target == QLatin1String("livechannel")) {
            // Registered as the fuzzer's device is, its registration left unanswered.
            device->setCorvoCloud(cloud.client(), QString());
            device->connect_websocket();
            cloud.network()->dropOpen();
            fault = ZelFuzz::feedLiveChannel(device.data(), cloud.network(), bytes);
        } else {
            ZelFuzz::HostInputFixture fixture(device.data());
            fault = ZelFuzz::feedHostInput(fixture, bytes);
        }
    }
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// A machine that sends a frame start and then never an ETX must not grow the receive buffer
// past its cap, and the link must still carry replies afterwards.
void tst_StoredInputs::unfinishedFrameStaysBounded()
{
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    ZelDeviceProperty *feed = device->property_ptr("FEED_SPEED");
    QVERIFY(feed);

    const QByteArray endless(16 * 1024, '7');
    device->slot_usb_read(QByteArray("\x02") + "99;CMD;GET138:");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ZelFrameReader::")));
    for (int i = 0; i < 4 * ZelFrameReader::MaxFrameBytes / endless.size(); ++i) {
        device->slot_usb_read(endless);
        QVERIFY2(device->pendingBytes() <= ZelFrameReader::MaxFrameBytes,
                 qPrintable(QString::number(device->pendingBytes())));
    }
    device->slot_usb_read(QByteArray("\x03\x02") + "20;CMD;GET138:300;\x03");
    QCOMPARE(device->pendingBytes(), 0);
    QCOMPARE(feed->value().toUInt(), 300u);
}

QTEST_MAIN(tst_StoredInputs)
#include "tst_storedinputs.moc"
