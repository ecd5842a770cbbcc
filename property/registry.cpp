// SPDX-License-Identifier: LGPL-3.0-or-later
#include "registry_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QSet>
#include <QtCore/QVariant>

// Keeps records as dynamic properties of their owner, each a plain pointer wrapped in a QVariant.
// Registering alone overwrites an entry without releasing the record it held. Replacing therefore
// looks the earlier record up first, and releasing walks the owner's property names.
void ZelRegistry::registerProperty(QObject *owner, const char *key, ZelDeviceProperty *record)
{
    owner->setProperty(key, QVariant::fromValue(static_cast<void *>(record)));
}

void ZelRegistry::replaceProperty(QObject *owner, const char *key, ZelDeviceProperty *record)
{
    ZelDeviceProperty *earlier = lookupProperty(owner, key);
    registerProperty(owner, key, record);
    // Registering the same record again must not schedule its deletion while the entry still
    // points to it.
    if (earlier && earlier != record)
        earlier->deleteLater();
}

ZelDeviceProperty *ZelRegistry::lookupProperty(const QObject *owner, const char *key)
{
    const QVariant value = owner->property(key);
    if (!value.isValid() || value.isNull())
        return nullptr;
    // A value that does not convert to a pointer gives a null one.
    return static_cast<ZelDeviceProperty *>(value.value<void *>());
}

void ZelRegistry::releaseRegistry(QObject *owner)
{
    QSet<ZelDeviceProperty *> released;
    const QList<QByteArray> names = owner->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = lookupProperty(owner, name.constData());
        if (record && !released.contains(record)) {
            // The set compares addresses only, so a second key to a deleted record is recognised
            // without touching it.
            released.insert(record);
            delete record;
        }
        owner->setProperty(name.constData(), QVariant());
    }
}
