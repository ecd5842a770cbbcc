// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

namespace ToolPlatform {

// What a path a person gave for a USB cutter names, checked before a link is tried: only a
// device node carries frames, anything else would be written into. Where USB paths are not
// files (Windows names a device interface) the transport checks the path when it opens it,
// and this says DeviceNode.
enum class NodeKind { DeviceNode, Missing, NotDevice, Unreadable };

// reason: the system's text, for Unreadable.
NodeKind deviceNodeKind(const QString &path, QString *reason);

} // namespace ToolPlatform
