// SPDX-License-Identifier: LGPL-3.0-or-later
#include "writepolicy.h"

namespace WritePolicy {

namespace {

struct Confirmation
{
    const char *key;
    const char *reason;
};

// Factory settings wipe the machine's own; its identity is what the maker, the cloud and
// the service records know it by.
const Confirmation confirmations[] = {
    {"FACTORY_SET", "resets the machine to its factory settings"},
    {"DEVICE_ID", "changes the machine number the machine is known by"},
    {"PCB_ID", "changes the machine's PCB number"},
    {"PCB_VERSION", "changes the machine's PCB version"},
    {"DEVICE_CONFIG_NO", "changes the machine's configuration number"},
};

// The device timer asks the machine every "HEARTBEAT" seconds and declares it silent after
// 30 s without a byte: 0 would ask on every pass of the event loop, 30 or more would let a
// healthy link time out.
constexpr int MinHeartbeat = 1;
constexpr int MaxHeartbeat = 29;

} // namespace

QString confirmationNeeded(const QString &key)
{
    for (const Confirmation &c : confirmations) {
        if (key == QLatin1String(c.key))
            return QStringLiteral("writing %1 %2; add --yes to write it.")
                .arg(key, QLatin1String(c.reason));
    }
    return QString();
}

QString linkBreaking(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("HEARTBEAT")) {
        const int seconds = value.toInt();
        if (seconds < MinHeartbeat || seconds > MaxHeartbeat)
            return QStringLiteral("HEARTBEAT %1 would stop the link from working; it takes %2 "
                                  "to %3 seconds (the link counts as silent after 30 s).")
                .arg(value.toString())
                .arg(MinHeartbeat)
                .arg(MaxHeartbeat);
    }
    return QString();
}

} // namespace WritePolicy
