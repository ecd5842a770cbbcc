// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldeviceinterface.h>

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QSet>

ZelDeviceInterface::ZelDeviceInterface(QObject *parent) : QObject(parent)
{ }

ZelDeviceInterface::~ZelDeviceInterface()
{
    releaseRegistry(this);
}

ZelDeviceInterface *ZelDeviceInterface::initInstance()
{
    return nullptr;
}

// The address record replaces the one an earlier call made; nothing else refers to that one,
// so it is released rather than leaked.
static void registerAddress(ZelDeviceInterface *device, const char *key, const QString &address,
                            const QString &label)
{
    ZelDeviceProperty *earlier = ZelDeviceInterface::lookupProperty(device, key);
    auto *record = new ZelDeviceProperty();
    record->init(address, label, QLatin1String(""), 0, 0, 0, ZelDeviceInterface::UnCMD,
                 QStringList());
    ZelDeviceInterface::registerProperty(device, key, record);
    delete earlier;
}

void ZelDeviceInterface::setUSBPath(QString path)
{
    registerAddress(this, "USB", path, tr("USB"));
}

void ZelDeviceInterface::setIPAddress(QString address)
{
    registerAddress(this, "TCP", address, tr("TCP"));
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

void ZelDeviceInterface::sendCMD(QByteArray)
{ }

void ZelDeviceInterface::setCorvoCloud(CorvoCloud *, QString)
{ }

void ZelDeviceInterface::startTask()
{ }

void ZelDeviceInterface::stopTask()
{ }

void ZelDeviceInterface::move(int, int)
{ }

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

void ZelDeviceInterface::releaseRegistry(QObject *owner)
{
    // A record registered under two keys by mistake is still deleted only once.
    QSet<ZelDeviceProperty *> released;
    const QList<QByteArray> names = owner->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = lookupProperty(owner, name.constData());
        if (record && !released.contains(record)) {
            released.insert(record);
            delete record;
        }
        owner->setProperty(name.constData(), QVariant());
    }
}
