// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "inputreader.h"
#include "testhooks_p.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <cmath>
#include <limits>

// Hands cloud replies (status, body) straight to the device object's three reply handlers,
// without a network in between, so every body and status can be tried quickly. The handlers
// are protected: a subclass names them, and they are called on the model's device object.
class ZelCloudReplyDriver : public ZelCommonInterface
{
public:
    static void model(ZelCommonInterface *device, int status, const QByteArray &body)
    {
        (device->*&ZelCloudReplyDriver::handleModelReply)(status, body);
    }
    static void lookup(ZelCommonInterface *device, int status, const QByteArray &body)
    {
        (device->*&ZelCloudReplyDriver::handleLookupReply)(status, body, QString());
    }
    static void creation(ZelCommonInterface *device, bool ok, int status, const QByteArray &body)
    {
        (device->*&ZelCloudReplyDriver::handleCreationReply)(ok, status, body, QString());
    }
};

namespace ZelFuzz {

// The "id" a reply body gives: a whole number in int range under "id" of a JSON object.
// Any other body gives none, and the record keeps what it had.
inline bool replyId(const QByteArray &body, int *id)
{
    const QJsonValue value = QJsonDocument::fromJson(body).object().value(QLatin1String("id"));
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    *id = int(number);
    return true;
}

// A sequence of cloud replies, each [op][status][body], to a registered device
// object without a cloud client (so follow-up requests go nowhere). The device record must
// keep its code, and "id" and "device_model" must follow the replies that set them. A body is
// an expanding piece (up to 72 KiB); at most MaxCloudReplies replies are taken from one input,
// so a run's cost per input stays flat as libFuzzer lengthens its inputs.
constexpr int MaxCloudReplies = 8;

inline QString feedCloudReplies(ZelCommonInterface *device, const QByteArray &input)
{
    InputReader reader(input);
    const QString code = InputReader::text(reader.piece());
    // Retries are queued at once, and run (with no cloud client, to no effect) whenever the
    // event loop next turns.
    static ZelTestHooks::LookupRetryDelay noWait(0);
    device->setCorvoCloud(nullptr, code);
    ZelDeviceProperty *record = device->property_ptr("DEVICE_CLOUD");
    if (!record)
        return QStringLiteral("the model device has no DEVICE_CLOUD");

    QJsonObject expected = record->value().toJsonObject();
    if (expected.value(QLatin1String("code")).toString() != code)
        return QStringLiteral("DEVICE_CLOUD does not carry the code");
    for (int n = 0; n < MaxCloudReplies && !reader.atEnd(); ++n) {
        // op: bits 0-1 the handler (model, lookup, creation), bit 2 the ok flag, bits 3-4 one
        // of the usual statuses, bit 7 a status of its own in the next two bytes.
        const quint8 op = reader.byte();
        static const int statuses[] = {200, 404, 0, 500};
        const int status = op & 0x80 ? int(reader.u16()) : statuses[(op >> 3) % 4];
        const QByteArray body = reader.expandingPiece(1024);
        const bool ok = op & 4;
        int id = 0;
        const bool given = replyId(body, &id);
        switch (op & 3) {
        case 0:
            ZelCloudReplyDriver::model(device, status, body);
            if (status == 200 && given)
                expected.insert(QStringLiteral("device_model"), id);
            break;
        case 1:
            ZelCloudReplyDriver::lookup(device, status, body);
            if (status == 200 && given)
                expected.insert(QStringLiteral("id"), id);
            break;
        default:
            ZelCloudReplyDriver::creation(device, ok, status, body);
            if (ok && status == 200 && given)
                expected.insert(QStringLiteral("id"), id);
            break;
        }

        const QJsonObject actual = device->property_ptr("DEVICE_CLOUD")->value().toJsonObject();
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            if (actual.value(it.key()) != it.value())
                return QStringLiteral("after status %1 DEVICE_CLOUD has %2 = %3, expected %4")
                        .arg(status)
                        .arg(it.key(), QString::fromUtf8(QJsonDocument(QJsonObject{{it.key(), actual.value(it.key())}}).toJson(QJsonDocument::Compact)),
                             QString::fromUtf8(QJsonDocument(QJsonObject{{it.key(), it.value()}}).toJson(QJsonDocument::Compact)));
        }
    }
    return QString();
}

} // namespace ZelFuzz
