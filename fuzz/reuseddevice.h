// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "fuzzenvironment.h"
#include "nocoverage.h"
#include "registry_p.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <vector>

namespace ZelFuzz {

// Every record of a registry, group members included, each once. A record's descriptor and
// editor entries are not records.
inline void collectRecords(QObject *owner, QList<ZelDeviceProperty *> &records)
{
    const QList<QByteArray> names = owner->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == "WIDGET" || name == "UI_CTRL")
            continue;
        ZelDeviceProperty *record = ZelRegistry::lookupProperty(owner, name.constData());
        if (!record || records.contains(record))
            continue;
        records.append(record);
        collectRecords(record, records);
    }
}

// What a device object keeps between frames outside its records: the last task report (a
// repeat of it is dropped) and the digest of the last live text (a repeat prompts nothing).
class ZelDeviceMemory : public ZelCommonInterface
{
public:
    static QString &lastTaskLine(ZelCommonInterface *device)
    {
        return device->*&ZelDeviceMemory::last_task_line;
    }
    static QByteArray &lastLiveTextDigest(ZelCommonInterface *device)
    {
        return device->*&ZelDeviceMemory::last_ws_text_hash;
    }
};

// One model device object for a whole fuzzing process: building one costs far more than an
// input does. Between inputs it is brought back to where it started, so an input does on its
// own what it does after any other: the receive buffer emptied by an empty frame and the last
// task report replaced by a fixed one (both only when an input left them otherwise), the last
// live text forgotten, work the inputs left queued on the event loop done, every record an
// input changed given its value back. The "TASK" record a report creates is kept: removing it
// would rebuild the record index on every input.
class ReusedDevice
{
public:
    ReusedDevice()
        : m_device(newModelDevice())
    {
        if (!m_device)
            report(QStringLiteral("initInstance gave no device object"));
        settle();
        m_settledTaskLine = ZelDeviceMemory::lastTaskLine(m_device);
        QList<ZelDeviceProperty *> records;
        collectRecords(m_device, records);
        for (ZelDeviceProperty *record : qAsConst(records))
            m_saved.push_back({record, record, record->value()});
    }
    ~ReusedDevice() { delete m_device; }

    ZelCommonInterface *device() const { return m_device; }

    ZEL_FUZZ_NO_COVERAGE void reset()
    {
        if (m_device->pendingBytes() != 0
            || ZelDeviceMemory::lastTaskLine(m_device) != m_settledTaskLine)
            settle();
        else
            QCoreApplication::processEvents();
        ZelDeviceMemory::lastLiveTextDigest(m_device).clear();
        for (const Saved &saved : m_saved) {
            if (saved.guard.isNull())
                report(QStringLiteral("an input deleted a record of the catalogue"));
            if (saved.record->value() != saved.value)
                saved.record->setValue(saved.value);
        }
    }

private:
    ZEL_FUZZ_NO_COVERAGE void settle()
    {
        // A task report of fewer than nine fields changes nothing but the last task line
        // (and creates "TASK" the first time).
        m_device->slot_usb_read(QByteArrayLiteral("\x02\x03\x02"
                                                  "15;CCMD;66,,;\x03"));
        QCoreApplication::processEvents();
    }

    ZelCommonInterface *m_device;
    QString m_settledTaskLine;
    // Walked after every input, so kept in one plain array: the record, a guard that sees
    // it deleted, and its value at the start.
    struct Saved
    {
        ZelDeviceProperty *record;
        QPointer<ZelDeviceProperty> guard;
        QVariant value;
    };
    std::vector<Saved> m_saved;
};

} // namespace ZelFuzz
