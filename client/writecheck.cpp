// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceclient_p.h"

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

// A value is checked against what the record and its editor accept before anything is sent:
// the record's type (fitDeviceValue), the editor's range or options, and whether the record can
// build a frame of it at all (set_cmd_bytes() is empty for a text that would break its frame).
namespace {

// Editor bounds hold in the editor's units; a device value taken from them and shown again may
// stray by a rounding error.
bool outside(double shown, double low, double high)
{
    const double slack = 1e-9 * qMax(1.0, qMax(qAbs(low), qAbs(high)));
    return shown < low - slack || shown > high + slack;
}

} // namespace

QString ZelDeviceClient::writeProblem(const QString &key, const QVariant &value) const
{
    ZelDeviceProperty *rec = d->record(key);
    if (!rec)
        return QStringLiteral("the device object has no parameter %1").arg(key);
    const ZelDeviceDescriptor descriptor(rec);
    if (descriptor.isGroup())
        return QStringLiteral("%1 is a group: write its members").arg(key);
    const QString writer = writerOf(key);
    if (writer.isEmpty())
        return QStringLiteral("%1 cannot be written to the machine").arg(key);

    const int type = rec->value().userType();
    QVariant stored = value;
    if (ZelDeviceDescriptor::isNumberType(type)) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        stored = ok ? descriptor.fitDeviceValue(number, type) : QVariant();
        if (!stored.isValid())
            return QStringLiteral("%1 cannot hold %2").arg(key, value.toString());
        const double shown = descriptor.toEditor(number);
        const QString kind = descriptor.kind();
        if (kind == QLatin1String("QSpinBox")
            && outside(shown, descriptor.intMinimum(), descriptor.intMaximum()))
            return QStringLiteral("%1 takes a number from %2 to %3")
                .arg(key)
                .arg(descriptor.intMinimum())
                .arg(descriptor.intMaximum());
        if (kind == QLatin1String("QDoubleSpinBox")
            && outside(shown, descriptor.minimum(), descriptor.maximum()))
            return QStringLiteral("%1 takes a number from %2 to %3")
                .arg(key, ZelDeviceDescriptor::formatNumber(descriptor.minimum()),
                     ZelDeviceDescriptor::formatNumber(descriptor.maximum()));
        if (kind == QLatin1String("QComboBox")
            && outside(shown, 0, descriptor.options().size() - 1))
            return QStringLiteral("%1 takes an option from 0 to %2")
                .arg(key)
                .arg(descriptor.options().size() - 1);
    }
    // A member's value travels in its group's frame, as a number; a record of its own
    // shows whether it can build a frame of the value.
    if (writer != key)
        return QString();
    ZelDeviceProperty trial(*rec);
    trial.setValue(stored);
    if (trial.set_cmd_bytes().isEmpty())
        return QStringLiteral("%1=%2 cannot travel in a device frame").arg(key, value.toString());
    return QString();
}
