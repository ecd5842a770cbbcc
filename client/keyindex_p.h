// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceclient.h>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ZelDeviceInterface;
class ZelDeviceProperty;

// How each key of a device object is read and written: whether the machine can be asked for
// it, the keys whose read commands fill it, the key whose write command carries it. A member
// of a command group is answered through the group that lists it, so each answer needs every
// key of the registry; they are found for all keys at once, and a host reading every key pays
// one pass instead of one per key. One index serves every client of a device object, whose
// child it is; any change of the registry (a record registered, replaced or removed) drops
// the answers until the next question.
class ZelKeyIndex : public QObject
{
public:
    struct Entry
    {
        ZelDeviceClient::Readability readability = ZelDeviceClient::UnknownKey;
        QStringList readers;
        QString writer;
    };

    // The index of device, made on the first call.
    static ZelKeyIndex *of(ZelDeviceInterface *device);

    // The answers for key; unknown() for a key the registry does not hold.
    const Entry &entry(const QString &key);
    // An unknown key's answers: UnknownKey, no reader, no writer.
    static const Entry &unknown();

    static bool ownReadable(ZelDeviceProperty *record);
    static bool ownWritable(ZelDeviceProperty *record);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ZelKeyIndex(ZelDeviceInterface *device);
    void build();

    ZelDeviceInterface *m_device;
    bool m_valid = false;
    QHash<QString, Entry> m_entries;
};
