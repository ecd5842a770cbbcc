// SPDX-License-Identifier: LGPL-3.0-or-later
// The smallest host: load the model plugin, cast its root object to the device interface,
// create a device object and read one of its parameters.
//
//   zelhost [PLUGIN_DIR_OR_FILE]
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPluginLoader>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZEL_PLUGIN_DIR);
    if (QFileInfo(path).isDir())
        path = QDir(path).filePath(QStringLiteral("Zel-KT9000View")); // the loader adds ".so"

    QPluginLoader loader(path);
    auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root) {
        std::fprintf(stderr, "zelhost: cannot load %s: %s\n", qPrintable(path),
                     qPrintable(loader.errorString()));
        return 1;
    }

    // Each initInstance() gives a new device object; the host owns it.
    std::unique_ptr<ZelDeviceInterface> device(root->initInstance());
    if (!device) {
        std::fprintf(stderr, "zelhost: the plugin gave no device object\n");
        return 1;
    }

    // Parameters are records found by key. On a connected device a host would now send
    // record->get_cmd_bytes() with sendCMD() and show the answer with to_ui_ctrl().
    ZelDeviceProperty *model = device->property_ptr("DEVICE_MODEL");
    if (!model) {
        std::fprintf(stderr, "zelhost: the device object has no DEVICE_MODEL\n");
        return 1;
    }
    std::printf("DEVICE_MODEL = %s\n", qPrintable(model->value().toString()));
    std::printf("user parameters: %s\n", qPrintable(device->userProperty().join(QLatin1Char(' '))));
    return 0;
}
