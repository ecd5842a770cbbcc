// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldevicereply.h>

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

/// The reply to ZelDeviceClient::read(): finishes once every record the read fills has been
/// answered by the machine. A key read through its command group ("DEVICE_ID" through
/// "DEVICE_INFO") or a display group read through its members is answered when those are.
class ZELDEVICE_EXPORT ZelReadReply : public ZelDeviceReply
{
    Q_OBJECT
public:
    ~ZelReadReply() override;

    /// The keys asked for, in the order given.
    QStringList keys() const;
    /// The device value of @p key as the machine answered it (a group: its members' values
    /// are in values()); invalid before the answer or for a key not asked for.
    QVariant value(const QString &key) const;
    /// Every key asked for, and every member of a group asked for, with its answered value.
    QVariantMap values() const;

private:
    friend class ZelDeviceClient;
    friend class ZelDeviceClientPrivate;
    explicit ZelReadReply(const QStringList &keys, QObject *parent);
    QStringList m_keys;
    QVariantMap m_values;
};
