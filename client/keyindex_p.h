// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceclient.h>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ZelDeviceInterface;
class ZelDeviceProperty;

// How each key of a device object is read and written: whether the machine can be asked for
// it, the keys whose read commands fill it, the key whose write command carries it. A member
// of a command group is answered through the group that lists it, so each answer needs every
// key of the registry; they are found for all keys at once, and a host reading every key pays
// one pass instead of one per key. Any change of the device object's registry (a record
// registered, replaced or removed) drops them until the next question.
class ZelKeyIndex : public QObject
{
public:
    struct Entry
    {
        ZelDeviceClient::Readability readability = ZelDeviceClient::UnknownKey;
        QStringList readers;
        QString writer;
    };

    explicit ZelKeyIndex(ZelDeviceInterface *device);

    // The answers for key; an unknown key's (UnknownKey, no reader, no writer) for a key the
    // registry does not hold.
    const Entry &entry(const QString &key);

    static bool ownReadable(ZelDeviceProperty *record);
    static bool ownWritable(ZelDeviceProperty *record);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();

    QPointer<ZelDeviceInterface> m_device;
    bool m_valid = false;
    QHash<QString, Entry> m_entries;
};
