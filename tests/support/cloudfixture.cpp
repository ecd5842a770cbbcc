// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QMutex>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QTest>

namespace ZelCloudTest {

namespace {

// A Qt message handler is a plain function without an object, so the captured lines are shared by
// the whole file. The lock is there because messages can come from several threads. Keep one
// LogCapture at a time: a nested one would get captureMessage back as its previous handler, and
// that would then call itself endlessly.
QMutex capturedLock;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // Held for the append alone, so the earlier handler runs without the lock.
        QMutexLocker locker(&capturedLock);
        captured.append(text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

CloudDevice::CloudDevice()
{
    init157(this);
}

QJsonObject CloudDevice::mirror()
{
    const ZelDeviceProperty *record = property_ptr("DEVICE_CLOUD");
    return record ? record->value().toJsonObject() : QJsonObject();
}

LogCapture::LogCapture()
{
    // Held across the installation, so a message from another thread waits until previousHandler
    // is set.
    QMutexLocker locker(&capturedLock);
    captured.clear();
    previousHandler = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture()
{
    // The earlier handler goes back first, so new messages bypass the list before it is cleared.
    qInstallMessageHandler(previousHandler);
    QMutexLocker locker(&capturedLock);
    previousHandler = nullptr;
    captured.clear();
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&capturedLock);
    return captured;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList found;
    // Filters a copy, so the lock isn't held during the search.
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

bool CloudService::start()
{
    // The addresses are read after the simulator has started. If it fails, no client is built and
    // network() keeps returning null on a fresh fixture.
    if (!simulator.start())
        return false;
    cloud.reset(new CorvoCloud(simulator.restUrl(), simulator.wsUrl()));
    return true;
}

QNetworkAccessManager *CloudService::network()
{
    return cloud ? cloud->findChild<QNetworkAccessManager *>() : nullptr;
}

bool CloudService::sentinel()
{
    bool answered = false;
    // Needs a successful start(). An answer of either outcome counts, as the callback ignores its
    // arguments; the result is false after 10 seconds without one.
    cloud->customRequest(QStringLiteral("device_model"), "PATCH", QJsonObject{{"sentinel", true}},
                         [&answered](QNetworkReply *, bool) { answered = true; });
    return QTest::qWaitFor([&answered]() { return answered; }, 10000);
}

QStringList CloudService::requestNames() const
{
    QStringList names;
    const QList<ZelSim::CloudRequest> all = simulator.requests();
    for (const ZelSim::CloudRequest &request : all) {
        // Matches the body key that sentinel() sends. Repeated requests stay in the list, so a
        // test can see duplicates.
        if (!request.bodyObject().contains(QLatin1String("sentinel")))
            names.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    }
    names.sort();
    return names;
}

// Both must match exactly. Sentinels are not left out here, unlike in requestNames().
QList<ZelSim::CloudRequest> requestsTo(const ZelSim::CloudSimulator &simulator,
                                       const QByteArray &method, const QString &path)
{
    QList<ZelSim::CloudRequest> found;
    const QList<ZelSim::CloudRequest> all = simulator.requests();
    for (const ZelSim::CloudRequest &request : all) {
        if (request.method == method && request.path == path)
            found.append(request);
    }
    return found;
}

} // namespace ZelCloudTest
