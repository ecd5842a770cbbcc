// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QScopedPointer>
#include <QtCore/QTextStream>

// Loads the plugin named by the first argument, creates a device object and prints the label of
// its "STATUS" record, so the caller sees the label as this process's environment yields it. A
// failed load, a missing record or an unusable stdout gives exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QPluginLoader loader(app.arguments().value(1));
    auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root) {
        QTextStream(stderr) << loader.errorString() << '\n';
        return 1;
    }
    QScopedPointer<ZelDeviceInterface> device(root->initInstance());
    ZelDeviceProperty *status = device ? device->property_ptr("STATUS") : nullptr;
    if (!status)
        return 1;
    // UTF-8 whatever the locale, as the test reads it.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    out.write(status->label().toUtf8() + '\n');
    return 0;
}
