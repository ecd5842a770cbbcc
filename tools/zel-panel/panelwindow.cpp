// SPDX-License-Identifier: LGPL-3.0-or-later
#include "panelwindow.h"

#include "deviceaddress.h"

#include <zeldeviceproperty.h>

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int RefreshDelayMs = 1500;
// A PLT job is held in memory as text; anything larger is not a job for this machine.
constexpr qint64 MaxJobBytes = 64 * 1024 * 1024;

// A record and every record shown inside its editor (group members), each once.
void collect(ZelDeviceProperty *record, QList<ZelDeviceProperty *> &records)
{
    if (!record || records.contains(record))
        return;
    records.append(record);
    for (const QByteArray &name : record->dynamicPropertyNames()) {
        if (name != "WIDGET" && name != "UI_CTRL")
            collect(record->property_ptr(name.constData()), records);
    }
}

void send(ZelDeviceInterface *device, const QByteArray &frame)
{
    if (!frame.isEmpty())
        device->sendCMD(frame);
}

} // namespace

PanelWindow::PanelWindow(ZelDeviceInterface *device, QWidget *parent)
    : QMainWindow(parent), m_device(device)
{
    setWindowTitle(tr("Zel panel"));
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(buildToolBar());
    auto *sides = new QHBoxLayout;
    sides->addWidget(buildSide(tr("Job settings"), device->userProperty(), m_userRecords, false),
                     1);
    sides->addWidget(buildSide(tr("Machine"), device->sysProperty(), m_systemRecords, true), 1);
    layout->addLayout(sides, 1);
    setCentralWidget(central);
    statusBar()->showMessage(tr("Not connected"));

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(RefreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &PanelWindow::refreshEditors);
    connect(device, &ZelDeviceInterface::message, this, &PanelWindow::showMessage);
    refreshEditors();
}

QWidget *PanelWindow::buildToolBar()
{
    auto *bar = new QWidget;
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Address")));
    m_address = new QLineEdit;
    m_address->setPlaceholderText(tr("host[:port] or /dev/usb/lp0"));
    m_address->setMinimumWidth(220);
    layout->addWidget(m_address, 1);

    const auto addButton = [this, layout](const QString &text, void (PanelWindow::*slot)()) {
        auto *button = new QPushButton(text);
        connect(button, &QPushButton::clicked, this, slot);
        layout->addWidget(button);
        return button;
    };
    addButton(tr("Connect"), &PanelWindow::connectDevice);
    addButton(tr("Read all"), &PanelWindow::readAll);
    m_write = addButton(tr("Write all"), &PanelWindow::writeAll);
    // Writing before reading would put the panel's defaults onto the machine.
    m_write->setEnabled(false);
    m_write->setToolTip(tr("Available after Read all"));
    addButton(tr("Cut file..."), &PanelWindow::cutFile);
    addButton(tr("Stop"), &PanelWindow::stop);

    m_progress = new QProgressBar;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(140);
    layout->addWidget(m_progress);
    return bar;
}

QWidget *PanelWindow::buildSide(const QString &title, const QStringList &keys,
                                QList<ZelDeviceProperty *> &shown, bool readOnly)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    for (const QString &key : keys) {
        const QByteArray name = key.toLatin1();
        ZelDeviceProperty *record = m_device->property_ptr(name.constData());
        if (!record)
            continue;
        record->create_ui_ctrl(content, key, true);
        collect(record, shown);
    }
    layout->addStretch(1);
    // Long texts (the machine's description) wrap instead of widening the side.
    for (QLabel *label : content->findChildren<QLabel *>()) {
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
            label->setWordWrap(true);
    }
    // Machine identity is shown, not edited: writing it back could wipe the machine's own.
    if (readOnly) {
        for (QLineEdit *edit : content->findChildren<QLineEdit *>())
            edit->setReadOnly(true);
    }

    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *box = new QGroupBox(title);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(scroll);
    return box;
}

void PanelWindow::connectDevice()
{
    const DeviceAddress address = DeviceAddress::parse(m_address->text());
    if (!address.error.isEmpty()) {
        statusBar()->showMessage(address.error);
        return;
    }
    if (address.usb) {
        m_device->setUSBPath(address.target);
    } else {
        if (ZelDeviceProperty *port = m_device->property_ptr("TCP_PORT"))
            port->setValue(address.port);
        m_device->setIPAddress(address.target);
    }
    m_write->setEnabled(false);
    if (!m_device->connectDevice())
        statusBar()->showMessage(tr("Not connecting: the device is already linked"));
    else
        statusBar()->showMessage(tr("Connecting to %1...").arg(m_address->text()));
}

void PanelWindow::readAll()
{
    for (ZelDeviceProperty *record : qAsConst(m_userRecords) + m_systemRecords)
        send(m_device, record->get_cmd_bytes());
    statusBar()->showMessage(tr("Reading parameters..."));
    m_refresh.start();
}

void PanelWindow::writeAll()
{
    // Groups take their members' editors in.
    for (const QString &key : m_device->userProperty()) {
        const QByteArray name = key.toLatin1();
        if (ZelDeviceProperty *record = m_device->property_ptr(name.constData()))
            record->from_ui_ctrl();
    }
    for (ZelDeviceProperty *record : qAsConst(m_userRecords)) {
        if (record->set_cmd_int() != 0)
            send(m_device, record->set_cmd_bytes());
    }
    statusBar()->showMessage(tr("Parameters written"));
}

void PanelWindow::cutFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Cut file"), QString(),
                                                      tr("PLT jobs (*.plt);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.size() > MaxJobBytes) {
        statusBar()->showMessage(tr("%1 is too large for a job").arg(path));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        statusBar()->showMessage(tr("Cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    m_device->setPlt(QString::fromLocal8Bit(file.readAll()));
    m_progress->setValue(0);
    m_device->startTask();
    statusBar()->showMessage(tr("Cutting %1").arg(path));
}

void PanelWindow::stop()
{
    if (ZelDeviceProperty *stop = m_device->property_ptr("TASK_STOP"))
        send(m_device, stop->set_cmd_bytes());
    m_device->stopTask();
    statusBar()->showMessage(tr("Stopped"));
}

void PanelWindow::refreshEditors()
{
    // Groups refresh their members.
    for (const QString &key : m_device->userProperty() + m_device->sysProperty()) {
        const QByteArray name = key.toLatin1();
        if (ZelDeviceProperty *record = m_device->property_ptr(name.constData()))
            record->to_ui_ctrl();
    }
    if (sender() == &m_refresh) {
        m_write->setEnabled(true);
        statusBar()->showMessage(tr("Parameters read"));
    }
}

void PanelWindow::showMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text)
{
    switch (kind) {
    case ZelDeviceInterface::DevStatus:
        statusBar()->showMessage(tr("Link: %1").arg(text));
        break;
    case ZelDeviceInterface::DevTasK:
        if (ZelDeviceProperty *task = m_device->property_ptr("TASK")) {
            const int percent = task->value().toJsonObject().value("Percent").toInt();
            m_progress->setValue(qBound(0, percent, 100));
        }
        statusBar()->showMessage(tr("Task: %1").arg(text));
        break;
    case ZelDeviceInterface::Qrcode:
        statusBar()->showMessage(tr("QR code: %1").arg(text));
        break;
    }
}
