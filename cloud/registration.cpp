// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "logging_p.h"
#include "testhooks_p.h"
#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>

namespace {

// How long a lookup without an HTTP answer waits before it is sent again.
std::atomic<int> lookupRetryDelayMs{10000};

int httpStatus(QNetworkReply *reply)
{
    // 0 when no HTTP answer arrived.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The "id" of a reply body; a body that is not a JSON object, or has no numeric "id", gives 0.
int replyId(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toInt(0);
}

QString parameterText(ZelCommonInterface *device, const char *key)
{
    const ZelDeviceProperty *record = device->property_ptr(key);
    return record ? record->value().toString() : QString();
}

// The whole reply body; an aborted reply (no HTTP answer) has none to read.
QByteArray replyBody(QNetworkReply *reply)
{
    return reply->isReadable() ? reply->readAll() : QByteArray();
}

} // namespace

void ZelCommonInterface::setCorvoCloud(CorvoCloud *cloud, QString code)
{
    corvo_cloud = cloud;
    device_cloud = QJsonObject{
        {QStringLiteral("code"), code},
        {QStringLiteral("pcb"), parameterText(this, "PCB_ID")},
        {QStringLiteral("version"), parameterText(this, "FIRMWARE")},
        {QStringLiteral("device_id"), parameterText(this, "DEVICE_ID")},
        {QStringLiteral("online"), true},
    };
    if (!property_ptr("DEVICE_CLOUD"))
        return;
    if (!storeDeviceRecord())
        return;

    const QJsonObject model{{QStringLiteral("code"), modelNumber(code)}};
    cloud_device_model_get(model);
    qCDebug(lcZelDevice) << "ZelCommonInterface::setCorvoCloud" << model;

    const QJsonObject lookup{{QStringLiteral("code"), code}};
    qCDebug(lcZelDevice) << "ZelCommonInterface::setCorvoCloud" << lookup;
    cloud_device_get(lookup);
}

// Every reply handler holds the device object weakly: a reply that arrives after the device
// object is gone touches nothing.
void ZelCommonInterface::cloud_device_get(QJsonObject object)
{
    qCDebug(lcZelDevice) << "ZelCommonInterface::cloud_device_get" << object;
    if (!corvo_cloud)
        return;
    QPointer<ZelCommonInterface> self(this);
    corvo_cloud->customRequest(QStringLiteral("device"), QByteArrayLiteral("GET"), object,
                               [self](QNetworkReply *reply, bool) {
                                   if (self)
                                       self->handleLookupReply(httpStatus(reply), replyBody(reply));
                               });
}

void ZelCommonInterface::cloud_device_model_get(QJsonObject object)
{
    if (!corvo_cloud)
        return;
    QPointer<ZelCommonInterface> self(this);
    corvo_cloud->customRequest(QStringLiteral("device_model"), QByteArrayLiteral("PATCH"), object,
                               [self](QNetworkReply *reply, bool) {
                                   if (self)
                                       self->handleModelReply(httpStatus(reply), replyBody(reply));
                               });
}

void ZelCommonInterface::cloud_device_new(QJsonObject object)
{
    if (!corvo_cloud)
        return;
    QPointer<ZelCommonInterface> self(this);
    corvo_cloud->customRequest(QStringLiteral("device_model"), QByteArrayLiteral("POST"), object,
                               [self](QNetworkReply *reply, bool ok) {
                                   if (self)
                                       self->handleCreationReply(ok, httpStatus(reply),
                                                                 replyBody(reply));
                               });
}

void ZelCommonInterface::cloud_device_update(QJsonObject object)
{
    if (!corvo_cloud)
        return;
    corvo_cloud->customRequest(QStringLiteral("device"), QByteArrayLiteral("PUT"), object);
}

void ZelCommonInterface::device_info_to_cloud()
{ }

int ZelCommonInterface::modelNumber(const QString &code)
{
    // Up to four characters from the third on, read as base 36: "0".."9" are 0..9 and
    // "a".."z" 10..35; any other byte counts by the same two offsets.
    const QByteArray digits = code.mid(2, 4).toLower().toLatin1();
    int number = 0;
    for (const char c : digits) {
        const int byte = static_cast<signed char>(c);
        number = number * 36 + (byte < 97 ? byte - 48 : byte - 87);
    }
    return number;
}

ZelTestHooks::LookupRetryDelay::LookupRetryDelay(int msec)
    : m_previous(lookupRetryDelayMs)
{
    set(msec);
}

ZelTestHooks::LookupRetryDelay::~LookupRetryDelay()
{
    lookupRetryDelayMs = m_previous;
}

void ZelTestHooks::LookupRetryDelay::set(int msec)
{
    lookupRetryDelayMs = msec;
}

bool ZelCommonInterface::storeDeviceRecord()
{
    return setParameter("DEVICE_CLOUD", QVariant(device_cloud));
}

void ZelCommonInterface::handleModelReply(int status, const QByteArray &body)
{
    if (status != 200)
        return;
    device_cloud.insert(QStringLiteral("device_model"), replyId(body));
    storeDeviceRecord();
}

void ZelCommonInterface::handleLookupReply(int status, const QByteArray &body)
{
    switch (status) {
    case 200:
        device_cloud.insert(QStringLiteral("id"), replyId(body));
        if (storeDeviceRecord())
            cloud_device_update(device_cloud);
        break;
    case 404:
        cloud_device_new(device_cloud);
        break;
    case 0:
        // No HTTP answer: ask again later. The timer belongs to this device object, so its
        // destruction cancels the retry; the handler returns at once and events keep flowing.
        QTimer::singleShot(lookupRetryDelayMs.load(), this, [this]() {
            cloud_device_get(
                {{QStringLiteral("code"), device_cloud.value(QLatin1String("code")).toString()}});
        });
        break;
    default:
        break;
    }
}

void ZelCommonInterface::handleCreationReply(bool ok, int status, const QByteArray &body)
{
    if (!ok || status != 200)
        return;
    device_cloud.insert(QStringLiteral("id"), replyId(body));
    storeDeviceRecord();
}
