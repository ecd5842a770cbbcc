// SPDX-License-Identifier: LGPL-3.0-or-later
// Writes the guide's catalogue of parameter keys from the records themselves: for each model
// plugin given, every key of a new device object with its command family, stored type, unit,
// factor, editor range and whether the machine can be asked for it.
//
//   zel-keycatalogue OUTPUT.md PLUGIN...
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QPluginLoader>
#include <QtCore/QTextStream>

#include <cstdio>
#include <memory>

namespace {

QString typeName(const QVariant &value)
{
    // The type name can be null, as for a QVariant holding no value, so the cell then reads
    // "none".
    return QString::fromLatin1(value.typeName() ? value.typeName() : "none");
}

// The editor's widget class name decides which limits apply; any other kind leaves the table cell
// empty.
QString range(const ZelDeviceDescriptor &descriptor)
{
    const QString kind = descriptor.kind();
    if (kind == QLatin1String("QSpinBox"))
        return QStringLiteral("%1 to %2").arg(descriptor.intMinimum()).arg(descriptor.intMaximum());
    if (kind == QLatin1String("QDoubleSpinBox"))
        return QStringLiteral("%1 to %2")
            .arg(ZelDeviceDescriptor::formatNumber(descriptor.minimum()),
                 ZelDeviceDescriptor::formatNumber(descriptor.maximum()));
    // Options count from 0, so a list of four gives "options 0 to 3".
    if (kind == QLatin1String("QComboBox"))
        return QStringLiteral("options 0 to %1").arg(descriptor.options().size() - 1);
    return QString();
}

QString readable(ZelDeviceClient::Readability readability)
{
    switch (readability) {
    case ZelDeviceClient::Readable:
        return QStringLiteral("yes");
    case ZelDeviceClient::NeverAnswered:
        return QStringLiteral("no: its answers are dropped");
    // Both cases share the plain "no" after the switch, which also covers a value outside the
    // enumeration.
    case ZelDeviceClient::NoReadCommand:
    case ZelDeviceClient::UnknownKey:
        break;
    }
    return QStringLiteral("no");
}

// Writes a heading and one table row for each dynamic property that resolves to a record. The
// cells must stay in the order of the header row.
void writeModel(QTextStream &out, ZelDeviceInterface *device, const QString &plugin)
{
    // Serves only to answer readability() below; nothing here connects it to a machine.
    ZelDeviceClient client(device);
    out << "### " << plugin << "\n\n"
        << "| Key | Command | Read code | Write code | Type | Unit | Factor | Editor range | "
           "Readable |\n|---|---|---|---|---|---|---|---|---|\n";
    const QMetaEnum types = QMetaEnum::fromType<ZelDeviceInterface::ZelDeviceCMDType>();
    const QList<QByteArray> names = device->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = device->property_ptr(name.constData());
        // A dynamic property without a record behind it has no codes to list.
        if (!record)
            continue;
        const ZelDeviceDescriptor descriptor(record);
        // A string list value also counts as a group, even when the descriptor does not say so.
        const bool group = descriptor.isGroup()
            || record->value().userType() == QMetaType::QStringList;
        // An invalid descriptor leaves the factor cell empty instead of printing a number.
        out << "| \"" << name << "\" | " << types.valueToKey(record->cmd_type()) << " | "
            << record->get_cmd_int() << " | " << record->set_cmd_int() << " | "
            << (group ? QStringLiteral("group") : typeName(record->value())) << " | "
            << record->uint() << " | "
            << (descriptor.isValid() ? ZelDeviceDescriptor::formatNumber(descriptor.factor())
                                     : QString())
            << " | " << range(descriptor) << " | "
            << readable(client.readability(QString::fromLatin1(name))) << " |\n";
    }
    // The blank line ends the table, so the next model's heading is not taken as part of it.
    out << "\n";
}

} // namespace

// Returns 2 for wrong usage, 1 when the output or a plugin cannot be opened, otherwise 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts too, so three means the output and at least one plugin.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: zel-keycatalogue OUTPUT.md PLUGIN...\n");
        return 2;
    }
    QFile file(args.at(1));
    // Truncated before any plugin loads, so a plugin that fails leaves a file holding only the
    // models before it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "zel-keycatalogue: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
    QTextStream out(&file);
    out << "# Parameter keys\n\n"
           "Generated from the records of each model plugin when the SDK is built. Values are\n"
           "in device units; an editor shows them times the factor, and its range is in the\n"
           "editor's units. \"Readable\" says whether the machine can be asked for the key\n"
           "(`ZelDeviceClient::readability()`); a key inside a command group is read with its\n"
           "group.\n\n";
    for (int i = 2; i < args.size(); ++i) {
        QPluginLoader loader(args.at(i));
        // A plugin that fails to load and one with another interface both give null here.
        auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
        if (!root) {
            std::fprintf(stderr, "zel-keycatalogue: %s\n", qPrintable(loader.errorString()));
            return 1;
        }
        // The catalogue describes a new instance, not the plugin's root object; it is deleted
        // before the next plugin is loaded.
        std::unique_ptr<ZelDeviceInterface> device(root->initInstance());
        writeModel(out, device.get(), QFileInfo(args.at(i)).baseName());
    }
    return 0;
}
