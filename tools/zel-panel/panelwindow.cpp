// SPDX-License-Identifier: LGPL-3.0-or-later
#include "panelwindow.h"

#include "deviceaddress.h"
#include "jobbar.h"
#include "sideswidget.h"

#include <pltfile.h>

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QMetaProperty>
#include <QtCore/QTranslator>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// A record and every record shown inside its editor (group members), each once.
void collect(ZelDeviceProperty *record, QList<ZelDeviceProperty *> &records)
{
    if (!record || records.contains(record))
        return;
    records.append(record);
    for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(record))
        collect(member.record, records);
}

void send(ZelDeviceInterface *device, const QByteArray &frame)
{
    if (!frame.isEmpty())
        device->sendCMD(frame);
}

ZelDeviceProperty *record(ZelDeviceInterface *device, const QString &key)
{
    const QByteArray name = key.toLatin1();
    return device->property_ptr(name.constData());
}

// The content of a record's editor (spin box value, combo box text, line edit text); invalid
// for a record without an editor of its own, such as a group.
QVariant editorContent(const ZelDeviceProperty *shown)
{
    auto *editor = static_cast<QWidget *>(shown->property("UI_CTRL").value<void *>());
    if (!editor)
        return QVariant();
    const QMetaProperty user = editor->metaObject()->userProperty();
    return user.isValid() ? user.read(editor) : QVariant();
}

} // namespace

PanelWindow::PanelWindow(ZelDeviceInterface *device, QWidget *parent)
    : QMainWindow(parent), m_device(device), m_replies(device)
{
    setWindowTitle(tr("Zel cutter panel"));
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(buildLinkBar());
    m_jobBar = new JobBar;
    connect(m_jobBar, &JobBar::cutClicked, this, &PanelWindow::chooseFile);
    connect(m_jobBar, &JobBar::stopClicked, this, &PanelWindow::stop);
    layout->addWidget(m_jobBar);
    m_sides = new SidesWidget(
        buildSide(tr("Job settings"), device->userProperty(), m_userRecords, false),
        buildSide(tr("Machine"), device->sysProperty(), m_systemRecords, true));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sides"));
    scroll->setWidget(m_sides);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    setCentralWidget(central);

    // The link's own text stays in view while the panel's messages come and go beside it.
    m_link = new QLabel(tr("Not connected"));
    m_link->setObjectName(QStringLiteral("link"));
    statusBar()->addPermanentWidget(m_link);

    connect(&m_replies, &ReplyWatcher::arrived, this, &PanelWindow::refreshEditors);
    connect(&m_replies, &ReplyWatcher::finished, this, &PanelWindow::readDone);
    connect(device, &ZelDeviceInterface::message, this, &PanelWindow::showMessage);
    refreshEditors();
    updateActions();
}

QList<QWidget *> PanelWindow::valueEditors(const QWidget *side)
{
    QList<QWidget *> editors;
    for (QWidget *widget : side->findChildren<QWidget *>()) {
        // A spin box's own line edit is part of the spin box.
        if (qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
            continue;
        if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
            || qobject_cast<QComboBox *>(widget))
            editors << widget;
    }
    return editors;
}

bool PanelWindow::loadTranslation(QTranslator &translator, const QLocale &locale,
                                  const QString &folder)
{
    return translator.load(locale, QStringLiteral("zel-panel"), QStringLiteral("_"), folder);
}

QPushButton *PanelWindow::addButton(QLayout *layout, const QString &text, const char *name,
                                    void (PanelWindow::*slot)())
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, slot);
    layout->addWidget(button);
    return button;
}

QWidget *PanelWindow::buildLinkBar()
{
    auto *bar = new QWidget;
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Address")));
    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(tr("host[:port] or /dev/usb/lp0"));
    m_address->setMinimumWidth(220);
    connect(m_address, &QLineEdit::returnPressed, this, &PanelWindow::connectDevice);
    layout->addWidget(m_address, 1);
    m_connect = addButton(layout, tr("Connect"), "connect", &PanelWindow::connectDevice);
    m_read = addButton(layout, tr("Read all"), "readAll", &PanelWindow::readAll);
    m_write = addButton(layout, tr("Write all"), "writeAll", &PanelWindow::writeAll);
    return bar;
}

QWidget *PanelWindow::buildSide(const QString &title, const QStringList &keys,
                                QList<ZelDeviceProperty *> &shown, bool readOnly)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    for (const QString &key : keys) {
        ZelDeviceProperty *shownRecord = record(m_device, key);
        if (!shownRecord)
            continue;
        shownRecord->create_ui_ctrl(box, key, true);
        collect(shownRecord, shown);
    }
    layout->addStretch(1);
    // Long texts (the machine's description) wrap instead of widening the side.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
            label->setWordWrap(true);
    }
    // A narrow window scrolls rather than cut a value short ("2000" showing as "000").
    const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("-00000.000")) + 16;
    for (QWidget *editor : valueEditors(box))
        editor->setMinimumWidth(valueWidth);
    // Machine identity is shown, not edited: writing it back could wipe the machine's own.
    // Such a field looks like text on the window, not like a field to type in.
    if (readOnly) {
        for (QLineEdit *edit : box->findChildren<QLineEdit *>()) {
            edit->setReadOnly(true);
            edit->setFrame(false);
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
    }
    return box;
}

void PanelWindow::connectAndRead(const QString &address)
{
    m_address->setText(address);
    m_readOnLink = true;
    connectDevice();
}

void PanelWindow::connectDevice()
{
    if (isLinked())
        return;
    const DeviceAddress address = DeviceAddress::parse(m_address->text());
    if (!address.error.isEmpty()) {
        statusBar()->showMessage(address.error);
        return;
    }
    // A USB path wins over a TCP host when the device object knows both, so the address
    // given before goes: the operator connects where the field says.
    if (address.usb) {
        forgetAddress("TCP");
        m_device->setUSBPath(address.target);
    } else {
        forgetAddress("USB");
        if (ZelDeviceProperty *port = m_device->property_ptr("TCP_PORT"))
            port->setValue(address.port);
        m_device->setIPAddress(address.target);
    }
    // After a failed USB open the device object refuses every new attempt until the
    // transport reports again, which a path that cannot be opened never does. The link is
    // not up in that state, so it is marked down and the operator's retry goes ahead.
    if (ZelDeviceProperty *status = m_device->property_ptr("STATUS"))
        status->setValue(int(ZelDeviceInterface::DisConnected));
    if (m_device->connectDevice())
        statusBar()->showMessage(tr("Connecting to %1…").arg(m_address->text().trimmed()));
    else
        statusBar()->showMessage(tr("The device refused to connect"));
}

void PanelWindow::forgetAddress(const char *key)
{
    ZelDeviceProperty *address = m_device->property_ptr(key);
    if (!address)
        return;
    // Out of the registry, the record has no owner left.
    m_device->setProperty(key, QVariant());
    address->deleteLater();
}

void PanelWindow::readAll()
{
    for (ZelDeviceProperty *shown : qAsConst(m_userRecords) + m_systemRecords)
        send(m_device, shown->get_cmd_bytes());
    m_haveRead = false;
    statusBar()->showMessage(tr("Reading parameters…"));
    m_replies.start();
    updateActions();
}

void PanelWindow::readDone(bool answered)
{
    refreshEditors();
    m_haveRead = answered;
    if (answered)
        rememberEditors();
    statusBar()->showMessage(answered ? tr("Parameters read")
                                      : tr("The machine did not answer; read again"));
    updateActions();
    emit readFinished(answered);
}

void PanelWindow::writeAll()
{
    // Only editors the operator changed are taken in and written. An untouched editor can
    // still differ from the machine: a scaled value does not always come back whole from its
    // editor, and some values never come back from the machine at all. Writing those would
    // change settings nobody asked to change.
    int written = 0;
    for (ZelDeviceProperty *shown : qAsConst(m_userRecords)) {
        const QVariant content = editorContent(shown);
        if (!content.isValid() || content == m_shownAsRead.value(shown))
            continue;
        shown->from_ui_ctrl();
        const QByteArray frame = shown->set_cmd_bytes();
        if (!frame.isEmpty()) {
            m_device->sendCMD(frame);
            ++written;
        }
    }
    rememberEditors();
    statusBar()->showMessage(written > 0 ? tr("Parameters written: %1").arg(written)
                                         : tr("Nothing to write: no parameter was changed"));
}

void PanelWindow::rememberEditors()
{
    m_shownAsRead.clear();
    for (ZelDeviceProperty *shown : qAsConst(m_userRecords))
        m_shownAsRead.insert(shown, editorContent(shown));
}

void PanelWindow::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Cut file"), QString(),
                                                      tr("Cut jobs (*.plt *.svg);;PLT jobs (*.plt);;SVG drawings (*.svg);;All files (*)"));
    if (!path.isEmpty())
        cutFile(path);
}

void PanelWindow::cutFile(const QString &path)
{
    if (!isLinked() || m_jobRunning || m_machineCutting)
        return;
    const PltFile job = PltFile::read(path);
    if (!job.error.isEmpty()) {
        statusBar()->showMessage(job.error);
        return;
    }
    // The same check as every tool makes before a job leaves.
    const QSizeF area = workArea();
    const QString misfit = area.isEmpty() ? QString() : job.workAreaMisfit(area);
    m_jobBar->showJob(job, area);
    if (!misfit.isEmpty()) {
        statusBar()->showMessage(tr("%1; not cut").arg(misfit));
        return;
    }
    if (ZelDeviceProperty *mode = m_device->property_ptr("TASK_MODE"))
        mode->setValue(0);
    if (ZelDeviceProperty *copies = m_device->property_ptr("TASK_COPIES"))
        copies->setValue(m_jobBar->copies());
    m_device->setPlt(job.text);
    m_jobRunning = true;
    m_jobCopies = m_jobBar->copies();
    m_jobName = QFileInfo(path).fileName();
    m_jobBar->showProgress(0, 0, m_jobCopies);
    m_device->startTask();
    statusBar()->showMessage(tr("Cutting %1, copies: %2").arg(m_jobName).arg(m_jobCopies));
    updateActions();
}

void PanelWindow::setCopies(int copies)
{
    m_jobBar->setCopies(copies);
}

QSizeF PanelWindow::workArea() const
{
    ZelDeviceProperty *group = record(m_device, QStringLiteral("WORKAREA"));
    const QList<ZelDeviceDescriptor::Member> members
        = group ? ZelDeviceDescriptor::members(group) : QList<ZelDeviceDescriptor::Member>();
    if (members.size() != 2)
        return QSizeF();
    auto mm = [](ZelDeviceProperty *axis) {
        return ZelDeviceDescriptor(axis).toEditor(axis->value().toDouble());
    };
    return QSizeF(mm(members.at(0).record), mm(members.at(1).record));
}

void PanelWindow::stop()
{
    if (ZelDeviceProperty *stopCommand = m_device->property_ptr("TASK_STOP"))
        send(m_device, stopCommand->set_cmd_bytes());
    if (!isLinked())
        endJob(tr("%1 ended here; the link is down, so the machine did not get the stop")
                   .arg(m_jobName));
    else if (m_jobRunning)
        endJob(tr("Stopped %1").arg(m_jobName));
    else
        statusBar()->showMessage(tr("Stop sent to the machine"));
}

void PanelWindow::endJob(const QString &text)
{
    // Ends the bookkeeping of the job (and reports it to the cloud while the copies reached
    // are still known).
    m_device->stopTask();
    m_jobRunning = false;
    m_machineCutting = false;
    statusBar()->showMessage(text);
    updateActions();
}

void PanelWindow::refreshEditors()
{
    // Groups refresh their members.
    for (const QString &key : m_device->userProperty() + m_device->sysProperty()) {
        if (ZelDeviceProperty *shown = record(m_device, key))
            shown->to_ui_ctrl();
    }
}

void PanelWindow::showMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text)
{
    switch (kind) {
    case ZelDeviceInterface::DevStatus:
        linkChanged(text);
        break;
    case ZelDeviceInterface::DevTasK:
        taskReported();
        break;
    case ZelDeviceInterface::Qrcode:
        statusBar()->showMessage(tr("QR code: %1").arg(text));
        break;
    }
}

QString PanelWindow::linkStatusText(const QString &text)
{
    // The device object's texts are fixed English; the operator reads them in their language.
    if (text == QLatin1String("TCP CONNECTED."))
        return tr("Connected over TCP");
    if (text == QLatin1String("TCP DISCONNECTED."))
        return tr("TCP link down");
    if (text == QLatin1String("USB CONNECTED."))
        return tr("Connected over USB");
    if (text == QLatin1String("USB ERROR."))
        return tr("USB error");
    if (text == QLatin1String("USB DISCONNECTED."))
        return tr("USB link down");
    if (text == QLatin1String("HEARTBEAT TIMEOUT 30S."))
        return tr("The machine has not answered for 30 s");
    return text;
}

void PanelWindow::linkChanged(const QString &text)
{
    m_link->setText(linkStatusText(text));
    // The device object's own text, for a report to the service.
    m_link->setToolTip(text);
    if (isLinked() && m_readOnLink) {
        m_readOnLink = false;
        readAll();
    }
    if (!isLinked()) {
        m_machineCutting = false;
        m_readOnLink = false;
        // The next link may lead to another machine: its values must be read first.
        m_replies.cancel();
        m_haveRead = false;
        if (m_jobRunning)
            statusBar()->showMessage(
                tr("The link is down during the job; the machine may still be cutting"));
    }
    updateActions();
}

void PanelWindow::taskReported()
{
    const ZelDeviceProperty *taskRecord = m_device->property_ptr("TASK");
    if (!taskRecord)
        return;
    const QJsonObject task = taskRecord->value().toJsonObject();
    const int status = task.value(QLatin1String("Status")).toInt();
    const int finished = task.value(QLatin1String("Finished")).toInt();
    const int percent = task.value(QLatin1String("Percent")).toInt();
    const int reported = task.value(QLatin1String("TaskCopies")).toInt();
    const bool wasCutting = m_machineCutting;
    m_machineCutting = status == ZelDeviceInterface::Working || status == ZelDeviceInterface::Pause;

    // The operator knows this panel's job by the file chosen and the copies asked for; the
    // machine's internal job name says nothing to them. Of a job started elsewhere only the
    // machine's own name is known.
    const bool own = m_jobRunning;
    const QString name = own ? m_jobName : task.value(QLatin1String("FileName")).toString();
    const int asked = own ? m_jobCopies : reported;
    const int copies = reported > 0 ? reported : asked;
    m_jobBar->showProgress(percent, finished, copies);
    const QString ended
        = tr("The machine ended %1 after %2 of %3 copies").arg(name).arg(finished).arg(asked);
    if (own && copies > 0 && finished >= copies) {
        endJob(tr("Finished %1: %2 of %3 copies").arg(name).arg(finished).arg(asked));
    } else if (own && status == ZelDeviceInterface::Idle) {
        endJob(ended);
    } else if (own || m_machineCutting) {
        QString line = (own ? tr("Cutting %1: %2 of %3 copies, %4 %")
                            : tr("The machine is cutting %1: %2 of %3 copies, %4 %"))
                           .arg(name)
                           .arg(finished)
                           .arg(asked)
                           .arg(qBound(0, percent, 100));
        if (status == ZelDeviceInterface::Pause)
            line = tr("%1 (paused)").arg(line);
        statusBar()->showMessage(line);
    } else if (wasCutting) {
        statusBar()->showMessage(ended);
    }
    updateActions();
}

bool PanelWindow::isLinked() const
{
    // The same rule as the device object's send gate: frames go out in no other state.
    const ZelDeviceProperty *status = m_device->property_ptr("STATUS");
    switch (ZelDeviceInterface::toStatus(status ? status->value() : QVariant())) {
    case ZelDeviceInterface::DisConnected:
    case ZelDeviceInterface::Warning:
    case ZelDeviceInterface::Error:
        return false;
    default:
        return true;
    }
}

void PanelWindow::updateActions()
{
    const bool linked = isLinked();
    m_address->setReadOnly(linked);
    m_connect->setEnabled(!linked);
    m_read->setEnabled(linked);
    m_write->setEnabled(linked && m_haveRead && !m_replies.isWaiting());
    m_write->setToolTip(m_write->isEnabled()
                            ? tr("Writes the parameters changed since they were read")
                            : tr("Available after Read all"));
    // Stop only while a job runs: this panel's (whose link may have gone down: it can still
    // be ended here) or one the machine reports from elsewhere.
    // A new job waits until the machine has finished the one it is cutting.
    m_jobBar->setActions(linked && !m_jobRunning && !m_machineCutting,
                         m_jobRunning || (linked && m_machineCutting), !m_jobRunning);
    // Until a Read all, the editors hold the panel's defaults, not the machine's values.
    for (QWidget *editor : valueEditors(m_sides)) {
        editor->setEnabled(m_haveRead);
        editor->setToolTip(m_haveRead ? QString() : tr("Read all to show the machine's value"));
    }
}
