// SPDX-License-Identifier: LGPL-3.0-or-later
#include "discovery.h"

#include "deviceuri.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace Discovery {

namespace {

// Builds the device list from one fixed network line and one direct line for each character device
// whose name starts with lp, in name order.
bool isCharacterDevice(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

QStringList lines(const QString &folder)
{
    QStringList found{QStringLiteral("network %1 \"Unknown\" \"Zel cutter (network)\"")
                          .arg(QLatin1String(DeviceUri::Scheme))};
    // QDir::Files alone leaves device nodes out; QDir::System brings them in, along with sockets
    // and FIFOs, which isCharacterDevice() then drops.
    const QStringList nodes
        = QDir(folder).entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString &node : nodes) {
        const QString path = QDir(folder).filePath(node);
        if (!isCharacterDevice(path))
            continue;
        found.append(QStringLiteral("direct %1 \"Unknown\" \"Zel cutter (USB %2)\" \"\" \"\"")
                         .arg(DeviceUri::forUsb(path), path));
    }
    return found;
}

} // namespace Discovery
