// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicenode.h"

#include <QtCore/QtGlobal>

#ifdef Q_OS_UNIX
#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace ToolPlatform {

// Classifies a path by what stat() finds there, so a symbolic link counts as its target; without
// Unix it answers DeviceNode unchecked.
NodeKind deviceNodeKind(const QString &path, QString *reason)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // A missing path is a result of its own and leaves reason untouched; other failures fill
        // it.
        if (errno == ENOENT)
            return NodeKind::Missing;
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return NodeKind::Unreadable;
    }
    return S_ISCHR(info.st_mode) ? NodeKind::DeviceNode : NodeKind::NotDevice;
#else
    Q_UNUSED(path)
    Q_UNUSED(reason)
    return NodeKind::DeviceNode;
#endif
}

} // namespace ToolPlatform
