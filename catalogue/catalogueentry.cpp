// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include "registry_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

namespace ZelCatalogue {

namespace {

// Turns catalogue rows into parameter records on a device. For each row, registerRow() creates a
// record, initialises it with a typed value and translated texts, attaches its members and widget
// descriptor, and registers it last. Group members are looked up on the device, so a row has to
// come after the rows it names as members.
const char *const Context = "ZelCommonInterface";

QString translated(const char *source)
{
    // An empty label stays a plain empty text.
    if (!*source)
        return QString(QLatin1String(""));
    return QCoreApplication::translate(Context, source);
}

QStringList membersOf(const Row &row)
{
    QStringList keys;
    // Unused member slots are null and are skipped.
    for (const char *member : row.members) {
        if (member)
            keys.append(QString::fromLatin1(member));
    }
    return keys;
}

QVariant initialValue(const Row &row)
{
    const Default &value = row.value;
    switch (value.kind) {
    case Default::None:
        break;
    case Default::Int:
        // The row keeps numbers as double, which holds any 32-bit integer exactly, so the cast
        // restores the value and gives the QVariant its intended type.
        return QVariant(int(value.number));
    case Default::UInt:
        return QVariant(static_cast<unsigned int>(value.number));
    case Default::Double:
        return QVariant(value.number);
    case Default::String:
        return QVariant(QString::fromUtf8(value.text));
    case Default::Bytes:
        return QVariant(QByteArray());
    case Default::Json:
        return QVariant(QJsonObject());
    case Default::Now:
        return QVariant(QDateTime::currentDateTime());
    case Default::MemberKeys:
        // Lists the keys the row names, whether or not registerMembers() finds a record for each.
        return QVariant(membersOf(row));
    }
    return QVariant();
}

// An absent number adds no key at all, so a reader of the descriptor can tell it from a zero.
void insertNumber(QJsonObject &descriptor, const char *key, const Number &number)
{
    switch (number.kind) {
    case Number::Absent:
        break;
    case Number::Integer:
        descriptor.insert(QLatin1String(key), int(number.value));
        break;
    case Number::Real:
        descriptor.insert(QLatin1String(key), number.value);
        break;
    }
}

QJsonObject descriptorOf(const Editor &editor)
{
    QJsonObject descriptor;
    descriptor.insert(QLatin1String("widget"), QLatin1String(editor.widget));
    if (editor.option) {
        // Items are translated one by one; their leading blanks belong to them.
        QStringList items;
        // Empty items survive the split, so "A;;B" stays three items and positions keep matching
        // the table.
        for (const QByteArray &item : QByteArray(editor.option).split(';'))
            items.append(translated(item.constData()));
        descriptor.insert(QLatin1String("option"), items.join(QLatin1Char(';')));
    }
    insertNumber(descriptor, "factor", editor.factor);
    insertNumber(descriptor, "min", editor.min);
    insertNumber(descriptor, "max", editor.max);
    return descriptor;
}

void registerMembers(ZelDeviceInterface *device, ZelDeviceProperty *group, const Row &row)
{
    for (const char *member : row.members) {
        if (!member)
            continue;
        // The group is given the very record found on the device, under the same key. A key that
        // is not registered yet is skipped without a message.
        if (ZelDeviceProperty *record = ZelRegistry::lookupProperty(device, member))
            ZelRegistry::registerProperty(group, member, record);
    }
}

void registerRow(ZelDeviceInterface *device, const Row &row)
{
    auto *record = new ZelDeviceProperty();
    const QString unit
        = row.unit.translated ? translated(row.unit.text) : QString::fromUtf8(row.unit.text);
    record->init(initialValue(row), translated(row.label), unit, row.getCode, row.setCode,
                 row.length, row.type, QStringList());
    // Exactly one of the two registerMembers() calls runs; which one decides whether the members
    // are attached before or after "WIDGET" is set.
    if (row.widgetOrder == WidgetOrder::AfterMembers)
        registerMembers(device, record, row);
    if (row.editor.widget)
        record->setProperty("WIDGET", descriptorOf(row.editor));
    if (row.widgetOrder == WidgetOrder::BeforeMembers)
        registerMembers(device, record, row);
    // Comes last, so the device receives a record that already has its value, members and
    // descriptor.
    ZelRegistry::registerProperty(device, row.key, record);
}

} // namespace

void registerRows(ZelDeviceInterface *device, const Row *rows, std::size_t count)
{
    // Table order is kept, because later group rows look up records registered by earlier ones.
    for (std::size_t i = 0; i < count; ++i)
        registerRow(device, rows[i]);
}

} // namespace ZelCatalogue
