// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QWidget;

// One machine parameter: its value, the codes that read and write it on the device link,
// its label and unit, and the editor it builds from its "WIDGET" descriptor.
// A group record carries its members as dynamic properties (member key -> record pointer).
class ZELDEVICE_EXPORT ZelDeviceProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit ZelDeviceProperty(QObject *parent = nullptr);
    // Copies value, previous value, codes, length, label, unit and type; no parameter list,
    // no dynamic property (so no descriptor, editor or members).
    ZelDeviceProperty(const ZelDeviceProperty &other);

    bool init(QVariant value, QString label, QString unit, int getCmd, int setCmd, int length,
              ZelDeviceInterface::ZelDeviceCMDType type, QStringList param);

    const QVariant &value() const;
    void setValue(const QVariant &value);

    QString label();
    // The unit text; the accessor bears this name, which hides Qt's uint type in this class.
    QString uint();
    QStringList param();
    int get_cmd_int();
    int set_cmd_int();
    int cmd_len();
    ZelDeviceInterface::ZelDeviceCMDType cmd_type();

    void ret_Status(int ret);
    ZelDeviceProperty *property_ptr(const char *name) const;

    // Device frames (wire format) and the command codec.
    QByteArray pack(QString payload, QString type) const;
    QByteArray get_cmd_bytes() const;
    QByteArray set_cmd_bytes() const;
    void set_decode(QString text);
    void set_decode(QStringList values);

    // Editor binding, driven by the "WIDGET" descriptor.
    void create_ui_ctrl(QWidget *parent, QString name, bool showUnit);
    void to_ui_ctrl();
    void from_ui_ctrl();

signals:
    void valueChanged();
    void retStatus(int ret);

private:
    QVariant m_value;
    QVariant m_previous;
    int m_getCmd = 0;
    int m_setCmd = 0;
    int m_length = 0;
    QString m_label;
    QString m_unit;
    ZelDeviceInterface::ZelDeviceCMDType m_type = ZelDeviceInterface::UnCMD;
    QStringList m_param;
};
