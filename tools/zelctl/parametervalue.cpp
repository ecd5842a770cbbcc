// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parametervalue.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>

namespace ParameterValue {

namespace {

double factorOf(const QJsonObject &d)
{
    const QJsonValue f = d.value(QLatin1String("factor"));
    return f.isDouble() && f.toDouble() != 0 ? f.toDouble() : 1.0;
}

// Integer bounds of a spin box: a number that is not whole counts as absent.
int intBound(const QJsonObject &d, const char *key, int fallback)
{
    const QJsonValue v = d.value(QLatin1String(key));
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()))
        return fallback;
    return int(v.toDouble());
}

double doubleBound(const QJsonObject &d, const char *key, double fallback)
{
    const QJsonValue v = d.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

QStringList options(const QJsonObject &d)
{
    return d.value(QLatin1String("option")).toString().split(QLatin1Char(';'));
}

QString formatG(double v)
{
    return QString::asprintf("%g", v);
}

bool isNumeric(const QVariant &v)
{
    switch (int(v.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QString plainText(const QVariant &v)
{
    switch (int(v.type())) {
    case QMetaType::QJsonObject:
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

bool refuse(QString *error, const QString &text)
{
    *error = text;
    return false;
}

} // namespace

QJsonObject descriptor(ZelDeviceProperty *record)
{
    return record->property("WIDGET").toJsonObject();
}

QString kind(ZelDeviceProperty *record)
{
    return descriptor(record).value(QLatin1String("widget")).toString();
}

QStringList members(ZelDeviceProperty *record)
{
    QStringList keys;
    const QList<QByteArray> names = record->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name != "WIDGET" && name != "UI_CTRL" && record->property_ptr(name.constData()))
            keys.append(QString::fromLatin1(name));
    }
    return keys;
}

bool isGroup(ZelDeviceProperty *record)
{
    return !members(record).isEmpty();
}

bool isWritable(ZelDeviceProperty *record)
{
    return record->cmd_type() != ZelDeviceInterface::UnCMD && record->set_cmd_int() != 0
        && !isGroup(record);
}

bool isReadable(ZelDeviceProperty *record)
{
    return !record->get_cmd_bytes().isEmpty();
}

QString display(ZelDeviceProperty *record)
{
    const QJsonObject d = descriptor(record);
    const QString k = d.value(QLatin1String("widget")).toString();
    const double factor = factorOf(d);
    const QVariant &v = record->value();
    if (k == QLatin1String("QSpinBox"))
        return QString::number(qint64(std::trunc(v.toInt() * factor)));
    if (k == QLatin1String("QDoubleSpinBox"))
        return QString::number(v.toDouble() * factor, 'f', 3);
    if (k == QLatin1String("QLineEdit") && factor != 1.0)
        return formatG(v.toDouble() * factor);
    if (k == QLatin1String("QComboBox")) {
        const int index = int(std::trunc(v.toInt() * factor));
        const QStringList items = options(d);
        const QString item
            = index >= 0 && index < items.size() ? items.at(index).trimmed() : QStringLiteral("?");
        return QStringLiteral("%1 (%2)").arg(index).arg(item);
    }
    return plainText(v);
}

QJsonValue displayJson(ZelDeviceProperty *record)
{
    const QJsonObject d = descriptor(record);
    const QString k = d.value(QLatin1String("widget")).toString();
    const double factor = factorOf(d);
    const QVariant &v = record->value();
    if (k == QLatin1String("QSpinBox") || k == QLatin1String("QComboBox"))
        return double(qint64(std::trunc(v.toInt() * factor)));
    if (k == QLatin1String("QDoubleSpinBox") || (k == QLatin1String("QLineEdit") && factor != 1.0))
        return v.toDouble() * factor;
    if (v.type() == QVariant::Type(QMetaType::QJsonObject))
        return v.toJsonObject();
    if (isNumeric(v))
        return v.toDouble();
    return plainText(v);
}

QString accepted(ZelDeviceProperty *record)
{
    const QJsonObject d = descriptor(record);
    const QString k = d.value(QLatin1String("widget")).toString();
    if (k == QLatin1String("QSpinBox"))
        return QStringLiteral("a whole number from %1 to %2")
            .arg(intBound(d, "min", 0))
            .arg(intBound(d, "max", 1000));
    if (k == QLatin1String("QDoubleSpinBox"))
        return QStringLiteral("a number from %1 to %2")
            .arg(doubleBound(d, "min", 0))
            .arg(doubleBound(d, "max", 0));
    if (k == QLatin1String("QComboBox")) {
        QStringList parts;
        const QStringList items = options(d);
        for (int i = 0; i < items.size(); ++i)
            parts.append(QStringLiteral("%1 (%2)").arg(i).arg(items.at(i).trimmed()));
        return QStringLiteral("one of ") + parts.join(QLatin1String(", "));
    }
    if (k == QLatin1String("QLineEdit") && factorOf(d) != 1.0)
        return QStringLiteral("a number");
    if (isNumeric(record->value()))
        return record->value().type() == QVariant::Double ? QStringLiteral("a number")
                                                          : QStringLiteral("a whole number");
    return QStringLiteral("text");
}

bool parseEntry(ZelDeviceProperty *record, const QString &key, const QString &entry,
                QVariant *value, QString *error)
{
    if (isGroup(record))
        return refuse(error,
                      QStringLiteral("%1 is a group; set its members one by one: %2.")
                          .arg(key, members(record).join(QLatin1String(", "))));
    if (!isWritable(record))
        return refuse(error, QStringLiteral("%1 cannot be written to the machine.").arg(key));

    const QJsonObject d = descriptor(record);
    const QString k = d.value(QLatin1String("widget")).toString();
    const double factor = factorOf(d);
    const QString text = entry.trimmed();
    const QString expected = QStringLiteral("%1 takes %2.").arg(key, accepted(record));
    bool ok = false;

    if (k == QLatin1String("QSpinBox")) {
        const int number = text.toInt(&ok);
        if (!ok)
            return refuse(error,
                          QStringLiteral("\"%1\" is not a whole number; %2").arg(entry, expected));
        if (number < intBound(d, "min", 0) || number > intBound(d, "max", 1000))
            return refuse(error, QStringLiteral("%1 is out of range; %2").arg(entry, expected));
        *value = int(std::trunc(number / factor));
        return true;
    }
    if (k == QLatin1String("QDoubleSpinBox")) {
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return refuse(error, QStringLiteral("\"%1\" is not a number; %2").arg(entry, expected));
        if (number < doubleBound(d, "min", 0) || number > doubleBound(d, "max", 0))
            return refuse(error, QStringLiteral("%1 is out of range; %2").arg(entry, expected));
        *value = number / factor;
        return true;
    }
    if (k == QLatin1String("QComboBox")) {
        const QStringList items = options(d);
        int index = text.toInt(&ok);
        if (!ok) {
            index = -1;
            for (int i = 0; i < items.size(); ++i) {
                if (items.at(i).trimmed().compare(text, Qt::CaseInsensitive) == 0)
                    index = i;
            }
        }
        if (index < 0 || index >= items.size())
            return refuse(error,
                          QStringLiteral("\"%1\" is not an option; %2").arg(entry, expected));
        *value = int(std::trunc(index / factor));
        return true;
    }
    if (k == QLatin1String("QLabel"))
        return refuse(error, QStringLiteral("%1 is shown, not set.").arg(key));
    if (k == QLatin1String("QLineEdit") && factor != 1.0) {
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return refuse(error, QStringLiteral("\"%1\" is not a number; %2").arg(entry, expected));
        *value = formatG(number / factor);
        return true;
    }
    // No editor range: the entry must fit the type the record holds.
    switch (int(record->value().type())) {
    case QMetaType::Int:
        *value = text.toInt(&ok);
        break;
    case QMetaType::UInt:
        *value = text.toUInt(&ok);
        break;
    case QMetaType::Double: {
        const double number = text.toDouble(&ok);
        ok = ok && std::isfinite(number);
        *value = number;
        break;
    }
    default:
        *value = entry;
        ok = true;
        break;
    }
    if (!ok)
        return refuse(error, QStringLiteral("\"%1\" does not fit; %2").arg(entry, expected));
    return true;
}

} // namespace ParameterValue
