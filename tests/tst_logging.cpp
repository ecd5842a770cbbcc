// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"
#include "frame_p.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <functional>
#include <utility>

namespace {

// Checks that the library's warnings carry the category of their area and that a host can silence
// them by it. Each trigger function provokes one failure and returns whether its set-up and
// waiting worked; the data table pairs it with the expected category. The test runs every trigger
// twice: first with WarningCapture collecting into the shared warnings list, then with the
// category switched off, when the list must stay empty.
struct Warning
{
    QString category;
    QString text;
};

// Shared by the whole file because a Qt message handler is a plain function and cannot carry state
// of its own.
QList<Warning> warnings;

void captureWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        warnings.append({QString::fromLatin1(context.category), text});
}

// Installs the capture for one test and puts Qt's handler and rules back after it.
struct WarningCapture
{
    WarningCapture() : previous(qInstallMessageHandler(captureWarning)) { warnings.clear(); }
    ~WarningCapture()
    {
        // The destructor also runs when a failed check leaves the test early, so the next row
        // starts with the usual handler.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        warnings.clear();
    }
    QtMessageHandler previous;
};

// Each makes the library warn once and returns when the event that warns is over.
using Trigger = std::function<bool()>;

bool overlongFrame()
{
    ZelFrameReader reader;
    // Start and end bytes are both present, so only the length, 16 bytes over the limit, is wrong.
    QByteArray buffer = "\x02" + QByteArray(ZelFrameReader::MaxFrameBytes + 16, 'a') + "\x03";
    QString line;
    while (reader.nextFrame(buffer, line)) {
    }
    reader.discardRead(buffer);
    return true;
}

bool refusingTcpMachine()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return false;
    const quint16 port = closed.serverPort();
    closed.close();
    ZelTest::LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("TCP_PORT")->setValue(int(port));
    device.setIPAddress(QStringLiteral("127.0.0.1"));
    QSignalSpy messages(&device, &ZelDeviceInterface::message);
    // Refusal is not known yet when this returns; it comes later as a status text, which the wait
    // below looks for.
    if (!device.connectDevice())
        return false;
    return QTest::qWaitFor(
        [&messages] {
            for (const QList<QVariant> &message : messages) {
                if (message.at(1).toString() == QLatin1String("TCP DISCONNECTED."))
                    return true;
            }
            return false;
        },
        10000);
}

bool unopenableUsbPath()
{
    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    usb.usbConnect(QStringLiteral("/nonexistent/lp0"), UsbOperate::ReadWrite, false);
    // wait() sees only signals emitted after it starts, so this relies on usbConnect() reporting
    // after it has returned.
    return status.wait(10000);
}

bool refusedCloudRequest()
{
    ZelCloudTest::CloudService service;
    if (!service.start())
        return false;
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    service.cloud->customRequest(QStringLiteral("nothing"), "PUT", QJsonObject{{"id", 1}});
    return finished.wait(10000);
}

bool ccmdValueThatBreaksTheFrame()
{
    ZelDeviceProperty record;
    // The semicolon separates the fields of a frame, so this value would split its own. The
    // command comes back empty instead.
    record.init(QStringLiteral("a;b"), QString(), QString(), 45, 44, 1, ZelDeviceInterface::CCMD,
                {});
    return record.set_cmd_bytes().isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Trigger)

class tst_Logging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void warningsHaveTheirAreasCategory_data();
    void warningsHaveTheirAreasCategory();
};

void tst_Logging::initTestCase()
{
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
    qRegisterMetaType<QNetworkReply *>();
}

void tst_Logging::warningsHaveTheirAreasCategory_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("category");
    // The explicit Trigger(...) is needed because QtTest checks the cell's type against the
    // column, and a bare function pointer is another type.
    QTest::newRow("a frame too long to be one") << Trigger(overlongFrame) << "zel.device";
    QTest::newRow("a TCP machine that refuses") << Trigger(refusingTcpMachine) << "zel.device";
    QTest::newRow("a USB path that cannot be opened")
        << Trigger(unopenableUsbPath) << "zel.device";
    QTest::newRow("a refused cloud request") << Trigger(refusedCloudRequest) << "zel.cloud";
    QTest::newRow("a CCMD value that would break its frame")
        << Trigger(ccmdValueThatBreaksTheFrame) << "zel.property";
}

// A host routes the library's warnings, or quiets them, by the category of their area.
void tst_Logging::warningsHaveTheirAreasCategory()
{
    QFETCH(Trigger, trigger);
    QFETCH(QString, category);
    WarningCapture capture;

    QVERIFY(trigger());
    // Without this check the loop would pass on an empty list.
    QVERIFY(!warnings.isEmpty());
    for (const Warning &warning : std::as_const(warnings))
        QVERIFY2(warning.category == category, qPrintable(warning.category + ": " + warning.text));

    warnings.clear();
    // For "zel.device" the rule reads "zel.device.warning=false".
    QLoggingCategory::setFilterRules(category + QStringLiteral(".warning=false"));
    // The failure must happen again, or an empty list would prove nothing.
    QVERIFY(trigger());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.value(0).text));
}

QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_logging.moc"
