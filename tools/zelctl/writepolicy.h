// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// Writes a technician must not make by accident: keys that change the machine for good, and
// values that would stop the link itself from working.
namespace WritePolicy {

// Why writing key needs --yes; empty when it does not.
QString confirmationNeeded(const QString &key);
// Why the device value of key would break the link; empty when it would not.
QString linkBreaking(const QString &key, const QVariant &value);

} // namespace WritePolicy
