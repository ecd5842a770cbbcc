// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class ZelDeviceProperty;

// A parameter as its editor sees it: the widget descriptor's kind, range, options and display
// factor. zelctl shows and takes values in the editor's units, exactly as a host's panel does.
namespace ParameterValue {

QString kind(ZelDeviceProperty *record);
// Member keys of a group record, in registration order.
QStringList members(ZelDeviceProperty *record);
bool isGroup(ZelDeviceProperty *record);

// The value as the editor shows it (value x factor; an option's text for a combo box), text
// from the machine with its control characters shown by name.
QString display(ZelDeviceProperty *record);
// How value (a device value) would look in the record's editor; the record keeps its own.
QString displayAs(ZelDeviceProperty *record, const QVariant &value);
// The value as JSON: numbers stay numbers.
QJsonValue displayJson(ZelDeviceProperty *record);
// The machine-readable description of a record, the same under every locale: "type" (of the
// stored value: int, uint, double, text...), "editor", "unit" (without brackets), "factor",
// "minimum" and "maximum" in the editor's units where there are bounds, and for a combo box
// "options" as {"index", "label"}.
QJsonObject describeJson(ZelDeviceProperty *record);
// What an entry may be: "10..700", "0: off, 1: on", "text".
QString accepted(ZelDeviceProperty *record);

// Turns an entry in editor units into the value the record stores (whether the machine
// writes the record at all is the client layer's to say), checking it against the
// descriptor's range and options and against the record's own type (a fraction, a negative
// number or one too large for it is refused, as is text that would break the frame); on
// refusal returns false with a sentence in error.
// A combo-box entry may also be an option's source or English text: currentText gives the
// option's text in the current language for it (empty when it knows none).
bool parseEntry(ZelDeviceProperty *record, const QString &key, const QString &entry,
                QVariant *value, QString *error,
                const std::function<QString(const QString &)> &currentText = {});

} // namespace ParameterValue
