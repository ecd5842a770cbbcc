// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parametervalue.h"

#include "terminaltext.h"

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>
#include <limits>

namespace ParameterValue {

namespace {

// Translates between the value a record stores and what its editor shows, with kind, factor, range
// and options read from a ZelDeviceDescriptor built on the record. display, displayJson and
// describeJson go outwards; parseEntry goes inwards and quotes accepted in its refusals, so the
// branches on the editor kind have to agree across these functions. Kinds without a rule of their
// own fall back to the type of the value held now. parseEntry hands its result back through value
// and leaves the record as it was; displayAs does change the record, but only for the length of
// one call.
QString plainText(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::QJsonObject:
        // Compact form has no line breaks, so an object stays on one output line.
        return QString::fromUtf8(QJsonDocument(v.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QDateTime:
        return v.toDateTime().isValid() ? v.toDateTime().toString(Qt::ISODateWithMs) : QString();
    case QMetaType::QStringList:
        return v.toStringList().join(QLatin1Char(','));
    case QMetaType::QByteArray:
        return QStringLiteral("(%1 bytes)").arg(v.toByteArray().size());
    default:
        return v.toString();
    }
}

// Its constant false lets a caller set the error and leave in one return statement.
bool refuse(QString *error, const QString &text)
{
    *error = text;
    return false;
}

// The values an integer type holds, in the editor's units; false for a type that is not an
// integer type.
bool typeBounds(int metaType, double factor, double *low, double *high)
{
    *low = 0;
    // The unsigned cases set only the upper bound and rely on low being 0 already.
    switch (metaType) {
    case QMetaType::Int:
        *low = std::numeric_limits<int>::min();
        *high = std::numeric_limits<int>::max();
        break;
    case QMetaType::UInt:
        *high = std::numeric_limits<uint>::max();
        break;
    case QMetaType::LongLong:
        *low = double(std::numeric_limits<qint64>::min());
        *high = double(std::numeric_limits<qint64>::max());
        break;
    case QMetaType::ULongLong:
        *high = double(std::numeric_limits<quint64>::max());
        break;
    default:
        // Doubles and texts end here with high untouched, so a caller must not use the bounds
        // after false.
        return false;
    }
    *low *= factor;
    *high *= factor;
    // A negative factor turns the range round: an int with factor -1 gives 2147483648 and
    // -2147483647, which have to change places.
    if (*low > *high)
        std::swap(*low, *high);
    return true;
}

// "a whole number from 0 to 4294967295", "a multiple of 0.5 from 0 to 2147483647.5".
QString typeRange(int metaType, double factor)
{
    double low = 0, high = 0;
    if (!typeBounds(metaType, factor, &low, &high))
        return QStringLiteral("a number");
    // One device step is one factor in the editor's units, so with a factor of 0.5 only multiples
    // of 0.5 can be stored.
    const QString step = factor == 1.0
        ? QStringLiteral("a whole number")
        : QStringLiteral("a multiple of %1").arg(ZelDeviceDescriptor::formatNumber(factor));
    // Fifteen digits print 4294967295 in full; the default of six would give 4.29497e+09.
    return QStringLiteral("%1 from %2 to %3")
        .arg(step, QString::number(low, 'g', 15), QString::number(high, 'g', 15));
}

// Names the family of the type, not its width: 32-bit and 64-bit integers share a name, and the
// bounds in describeJson tell them apart.
QString typeName(int metaType)
{
    switch (metaType) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("int");
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QStringLiteral("uint");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::QStringList:
        return QStringLiteral("list");
    case QMetaType::QJsonObject:
        return QStringLiteral("json");
    case QMetaType::QByteArray:
        return QStringLiteral("bytes");
    case QMetaType::QDateTime:
        return QStringLiteral("datetime");
    default:
        return QStringLiteral("none");
    }
}

// Whether the record can build its write frame with text: the library's own rule (a text that
// would change the frame gives no frame).
bool travelsInFrame(ZelDeviceProperty *record, const QString &text)
{
    // The text is tried on a copy, so the record's own value is not disturbed by an entry that may
    // yet be refused.
    ZelDeviceProperty trial(*record);
    trial.setValue(text);
    return !trial.set_cmd_bytes().isEmpty();
}

} // namespace

QString kind(ZelDeviceProperty *record)
{
    return ZelDeviceDescriptor(record).kind();
}

QStringList members(ZelDeviceProperty *record)
{
    QStringList keys;
    for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(record))
        keys.append(member.key);
    return keys;
}

bool isGroup(ZelDeviceProperty *record)
{
    return !ZelDeviceDescriptor::members(record).isEmpty();
}

QString display(ZelDeviceProperty *record)
{
    const ZelDeviceDescriptor d(record);
    const QString k = d.kind();
    const QVariant &v = record->value();
    // The fraction is cut towards zero, not rounded: a stored 7 with a factor of 0.5 is 3.5 and
    // shows as 3.
    if (k == QLatin1String("QSpinBox"))
        return QString::number(qint64(std::trunc(d.toEditor(v.toInt()))));
    if (k == QLatin1String("QDoubleSpinBox"))
        return QString::number(d.toEditor(v.toDouble()), 'f', 3);
    // A line edit with a factor of 1 goes on to the plain text below, since its value may not be a
    // number at all.
    if (k == QLatin1String("QLineEdit") && d.factor() != 1.0)
        return ZelDeviceDescriptor::formatNumber(d.toEditor(v.toDouble()));
    if (k == QLatin1String("QComboBox")) {
        const int index = int(std::trunc(d.toEditor(v.toInt())));
        const QStringList items = d.options();
        // The machine may report an index the list does not have: 5 with three options shows as "5
        // (?)".
        const QString item
            = index >= 0 && index < items.size() ? items.at(index).trimmed() : QStringLiteral("?");
        // The two-argument arg fills both places in one pass, so a percent sign inside an option's
        // text is not taken for a place marker.
        return QStringLiteral("%1 (%2)").arg(QString::number(index), item);
    }
    return TerminalText::shown(plainText(v));
}

QString displayAs(ZelDeviceProperty *record, const QVariant &value)
{
    // The editor's factor and options live on the record itself, not on a copy.
    const QVariant held = record->value();
    // From here until held is put back the record carries a value the machine never reported, so
    // nothing may return in between.
    record->setValue(value);
    const QString text = display(record);
    record->setValue(held);
    return text;
}

QJsonValue displayJson(ZelDeviceProperty *record)
{
    const ZelDeviceDescriptor d(record);
    const QString k = d.kind();
    const QVariant &v = record->value();
    // A combo box gives only its index, which does not change with the language; the labels are in
    // describeJson.
    if (k == QLatin1String("QSpinBox") || k == QLatin1String("QComboBox"))
        return double(qint64(std::trunc(d.toEditor(v.toInt()))));
    // The number goes out unrounded, whereas display cuts a double spin box to three decimals.
    if (k == QLatin1String("QDoubleSpinBox")
        || (k == QLatin1String("QLineEdit") && d.factor() != 1.0))
        return d.toEditor(v.toDouble());
    if (v.userType() == QMetaType::QJsonObject)
        return v.toJsonObject();
    if (ZelDeviceDescriptor::isNumberType(v.userType()))
        return v.toDouble();
    // Text is passed on without TerminalText, because writing JSON escapes control characters
    // anyway.
    return plainText(v);
}

QJsonObject describeJson(ZelDeviceProperty *record)
{
    const ZelDeviceDescriptor d(record);
    const QString k = d.kind();
    // The type is that of the value held now, so a record with no value yet is described as
    // "none".
    const int type = record->value().userType();
    QString unit = record->uint().trimmed();
    // A unit such as "(mm)" becomes "mm"; a bracket on one side only is left in place.
    if (unit.startsWith(QLatin1Char('(')) && unit.endsWith(QLatin1Char(')')))
        unit = unit.mid(1, unit.size() - 2).trimmed();
    QJsonObject json{{QStringLiteral("type"), typeName(type)},
                     {QStringLiteral("editor"), k},
                     {QStringLiteral("unit"), unit},
                     {QStringLiteral("factor"), d.factor()}};
    double low = 0, high = 0;
    if (k == QLatin1String("QSpinBox")) {
        low = d.intMinimum();
        high = d.intMaximum();
    } else if (k == QLatin1String("QDoubleSpinBox")) {
        low = d.minimum();
        high = d.maximum();
    } else if (k == QLatin1String("QComboBox")) {
        QJsonArray items;
        const QStringList texts = d.options();
        for (int i = 0; i < texts.size(); ++i)
            items.append(QJsonObject{{QStringLiteral("index"), i},
                                     {QStringLiteral("label"), texts.at(i).trimmed()}});
        json.insert(QStringLiteral("options"), items);
        low = 0;
        // The bounds are those of the index, so three options give 0 to 2.
        high = texts.size() - 1;
    } else if (!typeBounds(type, k == QLatin1String("QLineEdit") ? d.factor() : 1.0, &low, &high)) {
        // For a double or a text the two bounds are left out, since 0 and 0 would read as a real
        // range.
        return json;
    }
    json.insert(QStringLiteral("minimum"), low);
    json.insert(QStringLiteral("maximum"), high);
    return json;
}

// The cases stand in the same order as in parseEntry, which puts this text into its refusals; a
// change to what one takes needs the same change in the other.
QString accepted(ZelDeviceProperty *record)
{
    const ZelDeviceDescriptor d(record);
    const QString k = d.kind();
    const int type = record->value().userType();
    if (k == QLatin1String("QSpinBox"))
        return QStringLiteral("a whole number from %1 to %2")
            .arg(d.intMinimum())
            .arg(d.intMaximum());
    if (k == QLatin1String("QDoubleSpinBox"))
        return QStringLiteral("a number from %1 to %2").arg(d.minimum()).arg(d.maximum());
    if (k == QLatin1String("QComboBox")) {
        QStringList parts;
        const QStringList items = d.options();
        for (int i = 0; i < items.size(); ++i)
            parts.append(QStringLiteral("%1 (%2)").arg(i).arg(items.at(i).trimmed()));
        return QStringLiteral("one of ") + parts.join(QLatin1String(", "));
    }
    // Without an integer type behind it, such as a number kept as text, this comes out as just "a
    // number".
    if (k == QLatin1String("QLineEdit") && d.factor() != 1.0)
        return typeRange(type, d.factor());
    if (ZelDeviceDescriptor::isNumberType(type))
        return typeRange(type, 1.0);
    return QStringLiteral("text without \";\", \",\" or control characters");
}

bool parseEntry(ZelDeviceProperty *record, const QString &key, const QString &entry,
                QVariant *value, QString *error,
                const std::function<QString(const QString &)> &currentText)
{
    if (isGroup(record))
        return refuse(error,
                      QStringLiteral("%1 is a group; set its members one by one: %2.")
                          .arg(key, members(record).join(QLatin1String(", "))));

    const ZelDeviceDescriptor d(record);
    const QString k = d.kind();
    const int type = record->value().userType();
    const bool numberType = ZelDeviceDescriptor::isNumberType(type);
    // Numbers and options are matched without outer blanks; free text at the end uses entry
    // itself, so its blanks are kept.
    const QString text = entry.trimmed();
    const QString expected = QStringLiteral("%1 takes %2.").arg(key, accepted(record));
    // The entry, in the editor's units, as the device value in the record's own type; a value
    // the type cannot hold would reach the machine as something else.
    auto store = [&](double editorValue) {
        // A record that holds no number type has no limits to check, so the converted number is
        // taken as it is.
        if (!numberType) {
            *value = d.toDevice(editorValue);
            return true;
        }
        *value = d.toDeviceValue(editorValue, type);
        // An invalid variant means the type cannot hold the number: 12.3 with a factor of 0.5
        // would be 24.6 steps in an integer record. By then value has been overwritten, so a
        // caller must not use it after false.
        return value->isValid()
            || refuse(error, QStringLiteral("%1 does not fit; %2").arg(entry, expected));
    };
    bool ok = false;

    if (k == QLatin1String("QSpinBox")) {
        const int number = text.toInt(&ok);
        if (!ok)
            return refuse(error,
                          QStringLiteral("\"%1\" is not a whole number; %2").arg(entry, expected));
        // The range is compared in the editor's units, before store converts the number.
        if (number < d.intMinimum() || number > d.intMaximum())
            return refuse(error, QStringLiteral("%1 is out of range; %2").arg(entry, expected));
        return store(number);
    }
    if (k == QLatin1String("QDoubleSpinBox")) {
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return refuse(error, QStringLiteral("\"%1\" is not a number; %2").arg(entry, expected));
        if (number < d.minimum() || number > d.maximum())
            return refuse(error, QStringLiteral("%1 is out of range; %2").arg(entry, expected));
        return store(number);
    }
    if (k == QLatin1String("QComboBox")) {
        const QStringList items = d.options();
        // A number is read as an index before labels are looked at, so an option whose label is
        // itself a number is reached by its index.
        int index = text.toInt(&ok);
        if (!ok) {
            // A failed toInt leaves 0, which would pick the first option if it were not reset.
            index = -1;
            for (int i = 0; i < items.size(); ++i) {
                if (items.at(i).trimmed().compare(text, Qt::CaseInsensitive) == 0)
                    index = i;
            }
            // currentText may be left out by the caller, and calling an empty std::function
            // throws.
            const QString translated = currentText ? currentText(text).trimmed() : QString();
            // Runs only when no label matched directly; an empty translation is skipped, as it
            // would match an option with a blank label.
            for (int i = 0; index < 0 && !translated.isEmpty() && i < items.size(); ++i) {
                if (items.at(i).trimmed() == translated)
                    index = i;
            }
        }
        // Catches both a text that matched nothing and a typed index past the end, such as 3 with
        // three options.
        if (index < 0 || index >= items.size())
            return refuse(error,
                          QStringLiteral("\"%1\" is not an option; %2").arg(entry, expected));
        return store(index);
    }
    if (k == QLatin1String("QLabel"))
        return refuse(error, QStringLiteral("%1 is shown, not set.").arg(key));
    if (k == QLatin1String("QLineEdit") && d.factor() != 1.0) {
        const double number = text.toDouble(&ok);
        // There is no editor range here to stop an infinity, so it has to be refused at this
        // point.
        if (!ok || !std::isfinite(number))
            return refuse(error, QStringLiteral("\"%1\" is not a number; %2").arg(entry, expected));
        // The record keeps its number as text, so the device value is formatted back into text: 25
        // with a factor of 0.1 is stored as "250".
        if (!numberType) {
            *value = ZelDeviceDescriptor::formatNumber(d.toDevice(number));
            return true;
        }
        return store(number);
    }
    // No editor range: the entry must fit the type the record holds.
    if (numberType) {
        const double number = text.toDouble(&ok);
        if (!ok)
            return refuse(error, QStringLiteral("\"%1\" is not a number; %2").arg(entry, expected));
        return store(number);
    }
    // The untrimmed entry is tested because that is what gets stored.
    if (!travelsInFrame(record, entry))
        return refuse(error,
                      QStringLiteral("the value of %1 holds \";\", \",\" or a control character, "
                                     "which would break the frame; %2")
                          .arg(key, expected));
    *value = entry;
    return true;
}

} // namespace ParameterValue
