// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "codecharness.h"
#include "inputreader.h"
#include "reuseddevice.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonDocument>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cmath>
#include <limits>

namespace ZelFuzz {

// A model device object with the editors a host shows for it, on one window.
class HostInputFixture
{
public:
    explicit HostInputFixture(ZelCommonInterface *device)
        : m_device(device)
    {
        new QVBoxLayout(&m_scratchWindow);
        new QVBoxLayout(&m_window);
        const QStringList keys = device->userProperty() + device->sysProperty();
        for (const QString &key : keys) {
            if (ZelDeviceProperty *record = device->property_ptr(key.toLatin1().constData()))
                record->create_ui_ctrl(&m_window, key, true);
        }
        collectRecords(device, m_records);
    }

    ZelCommonInterface *device() const { return m_device; }
    const QList<ZelDeviceProperty *> &records() const { return m_records; }

    // An empty window for one record's editors; what they leave in it goes at clearScratch().
    QWidget *scratchWindow() { return &m_scratchWindow; }
    void clearScratch()
    {
        qDeleteAll(m_scratchWindow.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    }

private:
    ZelCommonInterface *m_device;
    QWidget m_window;
    QWidget m_scratchWindow;
    QList<ZelDeviceProperty *> m_records;
};

inline QWidget *editorOf(const ZelDeviceProperty *record)
{
    const QVariant editor = record->property("UI_CTRL");
    return editor.userType() == QMetaType::VoidStar ? static_cast<QWidget *>(editor.value<void *>())
                                                    : nullptr;
}

// The read and write frames of a record are well formed, whatever it holds.
inline QString frameFaults(ZelDeviceProperty *record, const QString &what)
{
    const QByteArray type = frameType(record->cmd_type());
    for (const QByteArray &frame : {record->get_cmd_bytes(), record->set_cmd_bytes()}) {
        if (frame.isEmpty())
            continue;
        const QString fault = frameFault(frame, type);
        if (!fault.isEmpty())
            return what + QStringLiteral(": ") + fault;
    }
    return QString();
}

// What an operator does to an editor: text typed into a line edit or a spin box, an item
// picked in a combo box (or an index it does not hold).
inline void typeInto(QWidget *editor, InputReader &reader)
{
    const QString text = InputReader::text(reader.piece());
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(text);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor)) {
        if (auto *line = spin->findChild<QLineEdit *>())
            line->setText(text);
        spin->interpretText();
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (reader.byte() & 1)
            combo->setCurrentText(text);
        else
            combo->setCurrentIndex(qint16(reader.u16()));
    }
}

// Read back from an editor, a value takes the editor's type, unless it equals the value
// already held and is not stored at all.
inline QString readBackFault(ZelDeviceProperty *record, const QVariant &shown)
{
    const QString kind = ZelDeviceDescriptor(record).kind();
    int expected = QMetaType::UnknownType;
    if (kind == QLatin1String("QSpinBox") || kind == QLatin1String("QComboBox"))
        expected = QMetaType::Int;
    else if (kind == QLatin1String("QDoubleSpinBox"))
        expected = QMetaType::Double;
    else if (kind == QLatin1String("QLabel") || kind == QLatin1String("QLineEdit"))
        expected = QMetaType::QString;
    if (expected == QMetaType::UnknownType || sameValue(record->value(), shown)
        || record->value().userType() == expected)
        return QString();
    return QStringLiteral("a %1 gave a value of type %2")
            .arg(kind, QLatin1String(record->value().typeName()));
}

// A descriptor of any shape: defaults where it says nothing usable, and a number fitted to a
// type only when it fits.
inline QString descriptorFault(const ZelDeviceDescriptor &descriptor, double number, int metaType)
{
    const double factor = descriptor.factor();
    if (!std::isfinite(factor) || factor == 0)
        return QStringLiteral("factor %1").arg(factor);
    if (!std::isfinite(descriptor.minimum()) || !std::isfinite(descriptor.maximum()))
        return QStringLiteral("double spin-box bounds not finite");
    if (descriptor.options().isEmpty())
        return QStringLiteral("no option at all");

    const QVariant fitted = ZelDeviceDescriptor::fitToType(number, metaType);
    const bool whole = std::isfinite(number) && std::trunc(number) == number;
    bool fits = false;
    switch (metaType) {
    case QMetaType::Int:
        fits = whole && number >= std::numeric_limits<int>::min()
               && number <= std::numeric_limits<int>::max();
        break;
    case QMetaType::UInt:
        fits = whole && number >= 0 && number <= std::numeric_limits<uint>::max();
        break;
    case QMetaType::Double:
        fits = std::isfinite(number);
        break;
    default:
        break;
    }
    if (fits && !fitted.isValid())
        return QStringLiteral("%1 does not fit type %2").arg(number).arg(metaType);
    if (!fitted.isValid())
        return QString();
    if (!ZelDeviceDescriptor::isNumberType(metaType) || fitted.userType() != metaType)
        return QStringLiteral("fitted to type %1, asked for %2").arg(fitted.userType()).arg(metaType);
    const double back = fitted.toDouble();
    if (!std::isfinite(back) || std::abs(back - number) > 1 + 1e-9 * std::abs(number))
        return QStringLiteral("%1 fitted as %2").arg(number).arg(back);
    return QString();
}

// Host input, op by op: values handed to setValue of any record and shown in its editor,
// text typed into any editor and read back, and records with descriptors of any shape bound
// to editors of their own. At most MaxHostOps ops are taken from one input: each checks the
// frames of the record it touched, and a run's cost per input stays flat as libFuzzer
// lengthens its inputs.
constexpr int MaxHostOps = 6;

inline QString feedHostInput(HostInputFixture &fixture, const QByteArray &input)
{
    const QList<ZelDeviceProperty *> &records = fixture.records();
    if (records.isEmpty())
        return QStringLiteral("the model device has no records");
    InputReader reader(input);
    for (int n = 0; n < MaxHostOps && !reader.atEnd(); ++n) {
        const quint8 op = reader.byte();
        ZelDeviceProperty *record = records.at(reader.byte() % records.size());
        QString fault;
        switch (op % 3) {
        case 0:
            record->setValue(hostValue(reader));
            record->to_ui_ctrl();
            fault = frameFaults(record, QStringLiteral("after setValue"));
            break;
        case 1:
            if (QWidget *editor = editorOf(record)) {
                record->to_ui_ctrl();
                typeInto(editor, reader);
                const QVariant shown = record->value();
                record->from_ui_ctrl();
                fault = readBackFault(record, shown);
                if (fault.isEmpty())
                    fault = frameFaults(record, QStringLiteral("after typing"));
            }
            break;
        default: {
            static const int types[] = {QMetaType::Int, QMetaType::UInt, QMetaType::Double,
                                        QMetaType::LongLong, QMetaType::QString};
            const QJsonObject widget = QJsonDocument::fromJson(reader.piece()).object();
            const QVariant number = hostValue(reader);
            ZelDeviceProperty scratch;
            scratch.init(hostValue(reader), QStringLiteral("F"), QString(), 1, 2, 1,
                         ZelDeviceInterface::CMD, QStringList());
            scratch.setProperty("WIDGET", widget);
            fault = descriptorFault(ZelDeviceDescriptor(&scratch), number.toDouble(),
                                    types[op % 5]);
            if (!fault.isEmpty())
                break;
            scratch.create_ui_ctrl(fixture.scratchWindow(), QStringLiteral("F"), true);
            scratch.to_ui_ctrl();
            if (QWidget *editor = editorOf(&scratch)) {
                typeInto(editor, reader);
                const QVariant shown = scratch.value();
                scratch.from_ui_ctrl();
                fault = readBackFault(&scratch, shown);
            }
            fixture.clearScratch();
            break;
        }
        }
        if (!fault.isEmpty())
            return QString::fromLatin1(record->metaObject()->className()) + QLatin1Char(' ')
                   + record->label() + QStringLiteral(": ") + fault;
    }
    return QString();
}

} // namespace ZelFuzz
