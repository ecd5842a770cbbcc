// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldeviceinterface.h>

#include "registry_p.h"
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QLocale>

// Supplies the defaults a device object falls back on when a model overrides nothing: most
// operations do nothing or return null, false, zero or an empty list. The address setters and
// setPlt() do real work, all of it on property records: the setters register a new one, while
// setPlt() looks up an existing one through the virtual property_ptr(). The static helpers at the
// end need no device object.
ZelDeviceInterface::ZelDeviceInterface(QObject *parent) : QObject(parent)
{ }

ZelDeviceInterface::~ZelDeviceInterface()
{
    // Must happen here, before ~QObject runs, because the registry keeps its record pointers in
    // this object's dynamic properties.
    ZelRegistry::releaseRegistry(this);
}

ZelDeviceInterface *ZelDeviceInterface::initInstance()
{
    return nullptr;
}

static void registerAddress(ZelDeviceInterface *device, const char *key, const QString &address,
                            const QString &label)
{
    // UnCMD keeps the address a local value that never travels on the device link.
    auto *record = new ZelDeviceProperty();
    record->init(address, label, QLatin1String(""), 0, 0, 0, ZelDeviceInterface::UnCMD,
                 QStringList());
    ZelRegistry::replaceProperty(device, key, record);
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
    // "TASK_PPLT" wins when both records exist; with neither, the text is dropped silently.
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
    // An invalid date formats as empty text, so emptiness signals that the first pattern failed.
    // "Jun 27 2025" gives "2025 - 06 - 27"; text matching neither pattern returns empty.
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
    // The number isn't range-checked: 7 stays 7, the string "2" becomes Working, and "abc" or an
    // invalid variant gives DisConnected.
    return ok ? static_cast<ZelDeviceStatus>(number) : DisConnected;
}
