// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class CorvoCloud;
class ZelDeviceProperty;

// The device interface a host programs against. The order of the virtual operations is
// frozen: hosts are built against it. Every parameter of a device object is a
// ZelDeviceProperty registered as a dynamic property (key -> record pointer, VoidStar).
class ZELDEVICE_EXPORT ZelDeviceInterface : public QObject
{
    Q_OBJECT
public:
    // Stored as a plain int, so any number the host writes into "STATUS" is a valid value
    // (the send gate lets numbers above 5 pass).
    enum ZelDeviceStatus : int { DisConnected = 0, Idle = 1, Working = 2, Pause = 3, Warning = 4, Error = 5 };
    Q_ENUM(ZelDeviceStatus)
    enum ZelDeviceMessage { DevStatus = 0, DevTasK = 1, Qrcode = 2 };
    Q_ENUM(ZelDeviceMessage)
    enum ZelDeviceCMDType { UnCMD = 0, CCMD = 1, CMD = 2, NUM = 3, PLT = 4, PPLT = 5, QRPLT = 6 };
    Q_ENUM(ZelDeviceCMDType)

    explicit ZelDeviceInterface(QObject *parent = nullptr);
    ~ZelDeviceInterface() override;

    virtual ZelDeviceInterface *initInstance();
    virtual void setUSBPath(QString path);
    virtual void setIPAddress(QString address);
    virtual bool connectDevice();
    virtual ZelDeviceProperty *property_ptr(const char *key);
    virtual QStringList userProperty();
    virtual QStringList sysProperty();
    virtual void sendCMD(QByteArray frame);
    virtual void setCorvoCloud(CorvoCloud *cloud, QString code);
    virtual void startTask();
    virtual void stopTask();
    virtual void move(int first, int second);
    virtual int icon();
    virtual void setPlt(QString plt);

    static QString buildDate();

    // "STATUS" as a ZelDeviceStatus: the enum as stored, or the number converted; anything
    // that is not a number counts as DisConnected.
    static ZelDeviceStatus toStatus(const QVariant &value);

    // The build-date rule on a given __DATE__-style text ("Jun 27 2025", "Jun  7 2025").
    static QString formatBuildDate(const QString &compilerDate);

signals:
    void message(ZelDeviceInterface::ZelDeviceMessage kind, QString text);
};

#define ZelDeviceInterface_iid "Tessel.corvo.zeldeviceinterface"
Q_DECLARE_INTERFACE(ZelDeviceInterface, ZelDeviceInterface_iid)
