// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceinterface.h"

#include "zeldeviceproperty.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QLocale>

ZelDeviceInterface::ZelDeviceInterface(QObject *parent)
    : QObject(parent)
{
}

ZelDeviceInterface::~ZelDeviceInterface()
{
    // The device object owns every record of its registry.
    const QList<QByteArray> names = dynamicPropertyNames();
    for (const QByteArray &name : names) {
        delete lookupProperty(this, name.constData());
        setProperty(name.constData(), QVariant());
    }
}

ZelDeviceInterface *ZelDeviceInterface::initInstance()
{
    return nullptr;
}

void ZelDeviceInterface::setUSBPath(QString path)
{
    auto *record = new ZelDeviceProperty();
    record->init(path, tr("USB"), QString(), 0, 0, 0, UnCMD, QStringList());
    registerProperty(this, "USB", record);
}

void ZelDeviceInterface::setIPAddress(QString address)
{
    auto *record = new ZelDeviceProperty();
    record->init(address, tr("TCP"), QString(), 0, 0, 0, UnCMD, QStringList());
    registerProperty(this, "TCP", record);
}

bool ZelDeviceInterface::connectDevice()
{
    return false;
}

ZelDeviceProperty *ZelDeviceInterface::property_ptr(const char *)
{
    return nullptr;
}

QStringList ZelDeviceInterface::userProperty()
{
    return QStringList();
}

QStringList ZelDeviceInterface::sysProperty()
{
    return QStringList();
}

void ZelDeviceInterface::sendCMD(QByteArray) { }

void ZelDeviceInterface::setCorvoCloud(CorvoCloud *, QString) { }

void ZelDeviceInterface::startTask() { }

void ZelDeviceInterface::stopTask() { }

void ZelDeviceInterface::move(int, int) { }

int ZelDeviceInterface::icon()
{
    return 0;
}

void ZelDeviceInterface::setPlt(QString plt)
{
    ZelDeviceProperty *record = property_ptr("TASK_PPLT");
    if (!record)
        record = property_ptr("TASK_PLT");
    if (record)
        record->setValue(plt);
}

QString ZelDeviceInterface::buildDate()
{
    return formatBuildDate(QStringLiteral(__DATE__));
}

QString ZelDeviceInterface::formatBuildDate(const QString &compilerDate)
{
    // The compiler writes a one-digit day with a leading blank ("Jun  7 2025").
    const QLocale english(QLocale::English);
    QString text = english.toDate(compilerDate, QStringLiteral("MMM dd yyyy"))
                           .toString(QStringLiteral("yyyy - MM - dd"));
    if (text.isEmpty())
        text = english.toDate(compilerDate, QStringLiteral("MMM  d yyyy"))
                       .toString(QStringLiteral("yyyy - MM - dd"));
    return text;
}

ZelDeviceInterface::ZelDeviceStatus ZelDeviceInterface::toStatus(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<ZelDeviceStatus>())
        return value.value<ZelDeviceStatus>();
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? static_cast<ZelDeviceStatus>(number) : DisConnected;
}

void ZelDeviceInterface::registerProperty(QObject *owner, const char *key,
                                          ZelDeviceProperty *record)
{
    owner->setProperty(key, QVariant::fromValue(static_cast<void *>(record)));
}

ZelDeviceProperty *ZelDeviceInterface::lookupProperty(const QObject *owner, const char *key)
{
    const QVariant value = owner->property(key);
    if (!value.isValid() || value.isNull())
        return nullptr;
    if (value.userType() == QMetaType::VoidStar)
        return static_cast<ZelDeviceProperty *>(value.value<void *>());
    QVariant converted = value;
    if (!converted.convert(QMetaType::VoidStar))
        return nullptr;
    return static_cast<ZelDeviceProperty *>(converted.value<void *>());
}
