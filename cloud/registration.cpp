// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "deviceobserver_p.h"

#include "logging_p.h"
#include "testhooks_p.h"
#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// How long a lookup without an HTTP answer waits before it is sent again.
std::atomic<int> lookupRetryDelayMs{10000};

// The HTTP status of a whole answer; 0 when none arrived whole: no answer at all, or one cut
// off after its status line (the connection lost mid-body, or given up on by the client for
// its size or its deadline), whose status would otherwise pass for the answer's.
int httpStatus(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    const bool statusError
        = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    if (error != QNetworkReply::NoError && !statusError)
        return 0;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// What became of a request that brought no whole answer, for the user.
QString missingAnswer(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0) {
        // The client aborts a reply over its size or its deadline, and says which.
        return reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("the answer (HTTP status %1) was given up on before it was whole")
                  .arg(status)
            : QStringLiteral("the answer (HTTP status %1) was cut off").arg(status);
    }
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the cloud service's host refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the cloud service's host was not found");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the cloud service closed the connection without an answer");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no answer from the cloud service in time");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("no secure connection to the cloud service");
    default:
        return QStringLiteral("no answer from the cloud service");
    }
}

// The "id" of a reply body: a whole number under "id" of a JSON object. Anything else is no
// id, never 0 taken for one.
bool replyId(const QByteArray &body, int *id)
{
    const QJsonValue value = QJsonDocument::fromJson(body).object().value(QLatin1String("id"));
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::trunc(number)
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    *id = int(number);
    return true;
}

QString parameterText(ZelCommonInterface *device, const char *key)
{
    const ZelDeviceProperty *record = device->property_ptr(key);
    return record ? record->value().toString() : QString();
}

// The whole reply body; an aborted reply (no HTTP answer) has none to read. A finished reply
// holds its body already, so it is taken in one piece of its size, not in chunks of 16 KiB.
QByteArray replyBody(QNetworkReply *reply)
{
    if (!reply->isReadable())
        return QByteArray();
    const qint64 available = reply->bytesAvailable();
    QByteArray body = available > 0 ? reply->read(available) : QByteArray();
    if (!reply->atEnd())
        body += reply->readAll();
    return body;
}

} // namespace

void ZelCommonInterface::setCorvoCloud(CorvoCloud *cloud, QString code)
{
    corvo_cloud = cloud;
    m_registrationFault.clear();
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
    qCDebug(lcZelCloud) << "ZelCommonInterface::setCorvoCloud" << model;

    const QJsonObject lookup{{QStringLiteral("code"), code}};
    qCDebug(lcZelCloud) << "ZelCommonInterface::setCorvoCloud" << lookup;
    cloud_device_get(lookup);
}

// Every reply handler holds the device object weakly: a reply that arrives after the device
// object is gone touches nothing.
void ZelCommonInterface::cloud_device_get(QJsonObject object)
{
    qCDebug(lcZelCloud) << "ZelCommonInterface::cloud_device_get" << object;
    if (!corvo_cloud)
        return;
    QPointer<ZelCommonInterface> self(this);
    corvo_cloud->customRequest(QStringLiteral("device"), QByteArrayLiteral("GET"), object,
                               [self](QNetworkReply *reply, bool) {
                                   if (!self)
                                       return;
                                   const int status = httpStatus(reply);
                                   self->handleLookupReply(status, replyBody(reply),
                                                           status == 0 ? missingAnswer(reply)
                                                                       : QString());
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
                                   if (!self)
                                       return;
                                   const int status = httpStatus(reply);
                                   self->handleCreationReply(ok, status, replyBody(reply),
                                                             status == 0 ? missingAnswer(reply)
                                                                         : QString());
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
    // "a".."z" 10..35; any other byte counts by the same two offsets, a character outside
    // Latin-1 as "?". Each character is lowered on its own: a text's lower case can be longer
    // than the text (U+0130 becomes two characters), and more than four digits overflow.
    int number = 0;
    for (const QChar c : code.mid(2, 4)) {
        const ushort lower = c.toLower().unicode();
        const int byte = lower < 256 ? static_cast<signed char>(lower) : '?';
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
    int id = 0;
    if (status == 200 && replyId(body, &id)) {
        device_cloud.insert(QStringLiteral("device_model"), id);
        storeDeviceRecord();
    } else if (status != 0) {
        warnRegistrationFault("cloud_device_model_get", "PATCH device_model", status,
                              "the device record has no model id");
    }
}

void ZelCommonInterface::handleLookupReply(int status, const QByteArray &body,
                                           const QString &missing)
{
    int id = 0;
    if (status == 200 && replyId(body, &id)) {
        m_registrationFault.clear();
        device_cloud.insert(QStringLiteral("id"), id);
        if (storeDeviceRecord()
            && ZelDeviceObservers::cloudRegistration(this, id, QString(), false, status))
            cloud_device_update(device_cloud);
    } else if (status == 404) {
        // Not known yet: the expected first answer of a new device.
        cloud_device_new(device_cloud);
    } else {
        retryRegistration("cloud_device_get", "GET device", status, missing);
    }
}

void ZelCommonInterface::handleCreationReply(bool ok, int status, const QByteArray &body,
                                             const QString &missing)
{
    int id = 0;
    if (ok && status == 200 && replyId(body, &id)) {
        m_registrationFault.clear();
        device_cloud.insert(QStringLiteral("id"), id);
        if (storeDeviceRecord())
            ZelDeviceObservers::cloudRegistration(this, id, QString(), false, status);
    } else {
        // The lookup, asked again, finds a creation that did happen and creates otherwise.
        retryRegistration("cloud_device_new", "POST device_model", status, missing);
    }
}

void ZelCommonInterface::retryRegistration(const char *operation, const char *request, int status,
                                           const QString &missing)
{
    // No answer was warned about by the client; a refusal (4xx) stands until the next
    // setCorvoCloud(); anything else may pass, so the lookup is asked again.
    const bool transient = status == 0 || status == 200 || status >= 500;
    if (status != 0)
        warnRegistrationFault(operation, request, status,
                              transient ? "asking again later" : "the device stays unregistered");
    const QString fault = status == 0
        ? QStringLiteral("%1: %2").arg(
            QLatin1String(request),
            missing.isEmpty() ? QStringLiteral("no answer from the cloud service") : missing)
        : m_registrationFault;
    if (!ZelDeviceObservers::cloudRegistration(this, 0, fault, transient, status) || !transient)
        return;
    // The timer belongs to this device object, so its destruction cancels the retry; the
    // handler returns at once and events keep flowing.
    QTimer::singleShot(lookupRetryDelayMs.load(), this, [this]() {
        cloud_device_get(
            {{QStringLiteral("code"), device_cloud.value(QLatin1String("code")).toString()}});
    });
}

void ZelCommonInterface::warnRegistrationFault(const char *operation, const char *request,
                                               int status, const char *consequence)
{
    // The same fault on every retry is said once. Only a 4xx is the service refusing; a 5xx
    // is its own failure.
    const QLatin1String name(request);
    QString fault;
    if (status == 200)
        fault = QStringLiteral("%1 answered HTTP status 200 without an id").arg(name);
    else if (status >= 400 && status < 500)
        fault = QStringLiteral("%1 refused: HTTP status %2").arg(name).arg(status);
    else if (status >= 500 && status < 600)
        fault = QStringLiteral("%1 failed at the cloud service: HTTP status %2")
                    .arg(name)
                    .arg(status);
    else
        fault = QStringLiteral("%1 answered HTTP status %2").arg(name).arg(status);
    if (fault == m_registrationFault)
        return;
    m_registrationFault = fault;
    qCWarning(lcZelCloud, "ZelCommonInterface::%s: %s; %s", operation, qPrintable(fault),
              consequence);
}
