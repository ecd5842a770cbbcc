// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QWidget;

/// One machine parameter: its value, the codes that read and write it on the device link,
/// its label and unit, and the editor it builds from its "WIDGET" descriptor.
/// A group record carries its members as dynamic properties (member key -> record pointer).
///
/// Records belong to their device object, which deletes them with itself: a host never
/// deletes a record and keeps no record pointer beyond its device object. The value is in
/// device units; the editor shows it times the descriptor's "factor".
class ZELDEVICE_EXPORT ZelDeviceProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    /// An empty record: invalid value, codes and length 0, type UnCMD, empty label and unit.
    explicit ZelDeviceProperty(QObject *parent = nullptr);
    /// Copies value, previous value, codes, length, label, unit and type; no parameter list,
    /// no dynamic property (so no descriptor, editor or members). The copy has no parent.
    ZelDeviceProperty(const ZelDeviceProperty &other);

    /// Fills every field: the initial @p value (also the previous value), the translated
    /// @p label, the @p unit text, the read code @p getCmd and write code @p setCmd (0: none),
    /// the number of consecutive codes @p length, the command @p type and the extra CCMD
    /// arguments @p param. Emits nothing; always returns true.
    bool init(QVariant value, QString label, QString unit, int getCmd, int setCmd, int length,
              ZelDeviceInterface::ZelDeviceCMDType type, QStringList param);

    /// The current value, in device units.
    const QVariant &value() const;
    /// Stores @p value. Emits valueChanged() only when it differs from the current value and
    /// from the value held before the last notified change; a change back to that previous
    /// value is stored silently. Comparison is QVariant's: int 5 equals double 5.0 and "5".
    void setValue(const QVariant &value);

    /// The label shown beside the editor, already translated.
    QString label();
    /// The unit text ("(mm/s)"), possibly empty; the accessor bears this name, which hides
    /// Qt's uint type in this class.
    QString uint();
    /// The extra arguments placed after the code in CCMD commands.
    QStringList param();
    /// The code that reads the parameter; 0 when it cannot be read.
    int get_cmd_int();
    /// The code that writes the parameter; 0 when it cannot be written.
    int set_cmd_int();
    /// How many consecutive codes a CMD parameter spans.
    int cmd_len();
    /// How the parameter travels on the device link.
    ZelDeviceInterface::ZelDeviceCMDType cmd_type();

    /// Emits retStatus(@p ret); the reply dispatcher calls it with the machine's answer to a
    /// write.
    void ret_Status(int ret);
    /// The member @p name of a group record; null when there is none (also for "WIDGET" and
    /// "UI_CTRL").
    ZelDeviceProperty *property_ptr(const char *name) const;

    /// One device frame: STX, the frame's total length in decimal, ";", @p type (such as
    /// "CMD"), ";", @p payload, ETX; the body in the local 8-bit encoding.
    QByteArray pack(QString payload, QString type) const;
    /// The frame that reads the parameter; empty when it cannot be read. Hand it to
    /// ZelDeviceInterface::sendCMD(); the answer is stored into value() without valueChanged().
    QByteArray get_cmd_bytes() const;
    /// The frame that writes the current value; empty when the parameter cannot be written
    /// or the value cannot travel in a frame. Hand it to ZelDeviceInterface::sendCMD().
    QByteArray set_cmd_bytes() const;
    /// Stores one value text from a reply, converted to the value's type (0 for a number
    /// that does not convert); emits nothing.
    void set_decode(QString text);
    /// Stores the values of a reply: one value as set_decode(QString); several make a CMD
    /// parameter's 32-bit value (low half first) or fill a CCMD group's members.
    void set_decode(QStringList values);

    /// Builds the editor described by "WIDGET" inside @p parent, which must have a layout:
    /// a row with the label, the editor (object name @p name) and, with @p showUnit, the
    /// unit; a group builds its members' editors. A record without "WIDGET" builds nothing.
    /// The editor belongs to the host's widget tree.
    void create_ui_ctrl(QWidget *parent, QString name, bool showUnit);
    /// Shows the current value in the editor (times the factor); a group refreshes its
    /// members. Does nothing without an editor.
    void to_ui_ctrl();
    /// Takes the editor's content into the value (divided by the factor) through the
    /// setValue() rules; a group takes its members'. Does nothing without an editor.
    void from_ui_ctrl();

Q_SIGNALS:
    /// The value changed through setValue() or from_ui_ctrl(). Values decoded from replies
    /// do not notify.
    void valueChanged();
    /// The machine answered a CCMD write of this parameter with status @p ret (0: accepted).
    void retStatus(int ret);

private:
    friend class ZelArrivalStamp;
    // Every write of the value other than an arrival stamp.
    void assign(const QVariant &value);
    const QVariant &previous() const;

    // "LAST_TIME" takes the moment of every arrival (ZelArrivalStamp): kept here as
    // milliseconds since the epoch and made the local date and time it stands for when first
    // read, because the conversion to local time costs more than the rest of a reply.
    // *StampMs is -1 when the value is no such stamp; *Pending while it waits to be made.
    mutable QVariant m_value;
    mutable QVariant m_previous;
    qint64 m_valueStampMs = -1;
    qint64 m_previousStampMs = -1;
    mutable bool m_valuePending = false;
    mutable bool m_previousPending = false;
    int m_getCmd = 0;
    int m_setCmd = 0;
    int m_length = 0;
    QString m_label;
    QString m_unit;
    ZelDeviceInterface::ZelDeviceCMDType m_type = ZelDeviceInterface::UnCMD;
    QStringList m_param;
};
