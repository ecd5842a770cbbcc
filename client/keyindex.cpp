// SPDX-License-Identifier: LGPL-3.0-or-later
#include "keyindex_p.h"

#include "registry_p.h"
#include "replycodes_p.h"
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QEvent>

namespace {

// One pass over a registry: its records by key, and for each member of a command group the
// first group in registration order that reads it and the first that also writes it.
class RegistryPass
{
public:
    explicit RegistryPass(ZelDeviceInterface *device)
    {
        const QList<QByteArray> names = device->dynamicPropertyNames();
        for (const QByteArray &name : names) {
            if (ZelDeviceProperty *record = ZelRegistry::lookupProperty(device, name.constData())) {
                keys.append(QString::fromLatin1(name));
                m_records.insert(keys.last(), record);
            }
        }
        // A command group's value is the list of its members' keys.
        for (const QString &key : qAsConst(keys)) {
            ZelDeviceProperty *group = m_records.value(key);
            if (group->value().userType() != QMetaType::QStringList
                || !ZelKeyIndex::ownReadable(group))
                continue;
            const bool writes = ZelKeyIndex::ownWritable(group);
            for (const QString &member : group->value().toStringList()) {
                if (m_records.value(member) == group)
                    continue;
                if (!m_readingGroup.contains(member))
                    m_readingGroup.insert(member, key);
                // Written in the group's command, whose other members must go out as the
                // machine holds them: so the group is read first.
                if (writes && !m_writingGroup.contains(member))
                    m_writingGroup.insert(member, key);
            }
        }
    }

    ZelDeviceProperty *record(const QString &key) const { return m_records.value(key); }

    QStringList readersOf(const QString &key)
    {
        const auto known = m_readers.constFind(key);
        if (known != m_readers.constEnd())
            return *known;
        ZelDeviceProperty *rec = m_records.value(key);
        if (!rec)
            return {};
        // Settled before its members are looked at: a group among its own members adds none.
        m_readers.insert(key, {});
        QStringList readers;
        if (ZelKeyIndex::ownReadable(rec)) {
            readers.append(key);
        } else if (rec->get_cmd_bytes().isEmpty()) {
            // A display group is read through its members.
            const QList<ZelDeviceDescriptor::Member> members = ZelDeviceDescriptor::members(rec);
            for (const ZelDeviceDescriptor::Member &member : members) {
                for (const QString &reader : readersOf(member.key)) {
                    if (!readers.contains(reader))
                        readers.append(reader);
                }
            }
            if (members.isEmpty() && m_readingGroup.contains(key))
                readers.append(m_readingGroup.value(key));
        }
        m_readers.insert(key, readers);
        return readers;
    }

    QString writerOf(const QString &key) const
    {
        ZelDeviceProperty *rec = m_records.value(key);
        if (ZelDeviceDescriptor(rec).isGroup())
            return QString();
        if (ZelKeyIndex::ownWritable(rec))
            return key;
        if (rec->cmd_type() != ZelDeviceInterface::UnCMD)
            return QString();
        return m_writingGroup.value(key);
    }

    QStringList keys;

private:
    QHash<QString, ZelDeviceProperty *> m_records;
    QHash<QString, QString> m_readingGroup;
    QHash<QString, QString> m_writingGroup;
    QHash<QString, QStringList> m_readers;
};

} // namespace

ZelKeyIndex::ZelKeyIndex(ZelDeviceInterface *device) : QObject(device), m_device(device)
{
    device->installEventFilter(this);
}

ZelKeyIndex *ZelKeyIndex::of(ZelDeviceInterface *device)
{
    for (QObject *child : device->children()) {
        if (auto *index = dynamic_cast<ZelKeyIndex *>(child))
            return index;
    }
    return new ZelKeyIndex(device);
}

bool ZelKeyIndex::eventFilter(QObject *, QEvent *event)
{
    // Records are dynamic properties of the device object.
    if (event->type() == QEvent::DynamicPropertyChange)
        m_valid = false;
    return false;
}

bool ZelKeyIndex::ownReadable(ZelDeviceProperty *record)
{
    return !record->get_cmd_bytes().isEmpty()
        && !ZelReplyCodes::isTaskCommandCode(record->get_cmd_int());
}

bool ZelKeyIndex::ownWritable(ZelDeviceProperty *record)
{
    return record->cmd_type() != ZelDeviceInterface::UnCMD && record->set_cmd_int() != 0;
}

const ZelKeyIndex::Entry &ZelKeyIndex::unknown()
{
    static const Entry none;
    return none;
}

const ZelKeyIndex::Entry &ZelKeyIndex::entry(const QString &key)
{
    if (!m_valid)
        build();
    const auto found = m_entries.constFind(key);
    return found != m_entries.constEnd() ? *found : unknown();
}

void ZelKeyIndex::build()
{
    m_entries.clear();
    RegistryPass pass(m_device);
    for (const QString &key : qAsConst(pass.keys)) {
        Entry e;
        e.readers = pass.readersOf(key);
        if (!e.readers.isEmpty())
            e.readability = ZelDeviceClient::Readable;
        else if (!pass.record(key)->get_cmd_bytes().isEmpty())
            e.readability = ZelDeviceClient::NeverAnswered;
        else
            e.readability = ZelDeviceClient::NoReadCommand;
        e.writer = pass.writerOf(key);
        m_entries.insert(key, e);
    }
    m_valid = true;
}
