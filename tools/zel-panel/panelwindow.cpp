// SPDX-License-Identifier: LGPL-3.0-or-later
#include "panelwindow.h"

#include "deviceaddress.h"
#include "jobbar.h"
#include "sideswidget.h"

#include <pltfile.h>

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>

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
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// A record and every record shown inside its editor (group members), each once, with its key.
void collect(ZelDeviceProperty *record, const QString &key, QList<ZelDeviceProperty *> &records,
             QHash<ZelDeviceProperty *, QString> &keys)
{
    // This check also ends the recursion: a record reachable through two groups is listed once,
    // under the key it was first met with, and groups that contain each other cannot loop.
    if (!record || records.contains(record))
        return;
    records.append(record);
    keys.insert(record, key);
    // The record is already in the list at this point, so a group comes before its members.
    for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(record))
        collect(member.record, member.key, records, keys);
}

ZelDeviceProperty *record(ZelDeviceInterface *device, const QString &key)
{
    const QByteArray name = key.toLatin1();
    // name has to be a variable of its own: constData() points into it and is valid only while it
    // lives.
    return device->property_ptr(name.constData());
}

// The content of a record's editor (spin box value, combo box text, line edit text); invalid
// for a record without an editor of its own, such as a group.
QVariant editorContent(const ZelDeviceProperty *shown)
{
    // The property carries the widget as a plain void pointer. The cast back is right only for a
    // pointer that was stored as a QWidget pointer. A record without the property gives null.
    auto *editor = static_cast<QWidget *>(shown->property("UI_CTRL").value<void *>());
    if (!editor)
        return QVariant();
    const QMetaProperty user = editor->metaObject()->userProperty();
    return user.isValid() ? user.read(editor) : QVariant();
}

} // namespace

PanelWindow::PanelWindow(ZelDeviceInterface *device, QWidget *parent)
    : QMainWindow(parent), m_device(device), m_client(device)
{
    setWindowTitle(tr("Zel cutter panel"));
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(buildLinkBar());
    m_jobBar = new JobBar;
    connect(m_jobBar, &JobBar::cutClicked, this, &PanelWindow::chooseFile);
    connect(m_jobBar, &JobBar::pauseClicked, this, &PanelWindow::pause);
    connect(m_jobBar, &JobBar::resumeClicked, this, &PanelWindow::resume);
    connect(m_jobBar, &JobBar::stopClicked, this, &PanelWindow::stop);
    layout->addWidget(m_jobBar);
    // Besides building the widgets, these calls fill m_userRecords, m_systemRecords and m_keys.
    // markUnreadable() and writeAll() work from those lists, so the sides have to be built before
    // either runs.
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

    // Runs before the first updateActions(), which chooses tool tips by the set of unreadable
    // editors filled here.
    markUnreadable();
    connect(&m_client, &ZelDeviceClient::stateChanged, this, &PanelWindow::clientStateChanged);
    connect(&m_client, &ZelDeviceClient::taskReported, this, &PanelWindow::taskReported);
    connect(device, &ZelDeviceInterface::message, this, &PanelWindow::showMessage);
    refreshEditors();
    updateActions();
}

// This body runs while the members are still whole, so the children can still reach m_client as
// they go. The device is not deleted: it belongs to whoever passed it in.
PanelWindow::~PanelWindow()
{
    // The client's open requests and job go before the client itself.
    qDeleteAll(m_client.findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
}

QList<QWidget *> PanelWindow::valueEditors(const QWidget *side)
{
    QList<QWidget *> editors;
    // findChildren() searches at all depths, so the editors inside groups are found too.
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

// The result is false only when the English file cannot be loaded either; the caller then installs
// no translator and the source texts are shown as they are.
bool PanelWindow::loadTranslation(QTranslator &translator, const QLocale &locale,
                                  const QString &folder)
{
    // The source texts are English; a language without a file of its own takes them with
    // the English plural forms ("1 copy").
    return translator.load(locale, QStringLiteral("zel-panel"), QStringLiteral("_"), folder)
        || translator.load(QStringLiteral("zel-panel_en"), folder);
}

// The object name lets a button be found without its translated text. The layout passes the button
// to the widget it is set on, which then owns it.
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
    // Return in the address field does the same as the Connect button.
    connect(m_address, &QLineEdit::returnPressed, this, &PanelWindow::connectDevice);
    layout->addWidget(m_address, 1);
    m_connect = addButton(layout, tr("Connect"), "connect", &PanelWindow::connectDevice);
    m_disconnect
        = addButton(layout, tr("Disconnect"), "disconnect", &PanelWindow::disconnectDevice);
    m_read = addButton(layout, tr("Read all"), "readAll", &PanelWindow::readAll);
    m_write = addButton(layout, tr("Write all"), "writeAll", &PanelWindow::writeAll);
    return bar;
}

// Gives the record of each key an editor inside one titled box and appends the records, group
// members included, to shown. With readOnly set, the line edits can be looked at but not typed in.
QWidget *PanelWindow::buildSide(const QString &title, const QStringList &keys,
                                QList<ZelDeviceProperty *> &shown, bool readOnly)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    for (const QString &key : keys) {
        ZelDeviceProperty *shownRecord = record(m_device, key);
        // A key the device has no record for is left out of the side.
        if (!shownRecord)
            continue;
        // The editors have to exist before the loops below, which find labels and fields by
        // searching the box.
        shownRecord->create_ui_ctrl(box, key, true);
        collect(shownRecord, key, shown, m_keys);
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

void PanelWindow::markUnreadable()
{
    // Such an editor shows what the panel was given, which "Parameters read" must not pass
    // off as the machine's. The machine side shows the plugin's own texts (the model's name)
    // beside what it reads; only the settings an operator edits are named after a read.
    for (ZelDeviceProperty *shown : m_userRecords + m_systemRecords) {
        auto *editor = static_cast<QWidget *>(shown->property("UI_CTRL").value<void *>());
        // Groups have no editor of their own; their members are in the same lists and are looked
        // at one by one.
        if (!editor || m_client.readability(m_keys.value(shown)) == ZelDeviceClient::Readable)
            continue;
        m_unreadableEditors.insert(editor);
        const QString label = shown->label();
        // The collected names end up in the message readDone() shows. A record without a label is
        // named by its key.
        if (m_userRecords.contains(shown))
            m_unreadable << (label.isEmpty() ? m_keys.value(shown) : label);
    }
}

void PanelWindow::connectAndRead(const QString &address)
{
    m_address->setText(address);
    // Set before the connection starts: clientStateChanged() looks at it on reaching
    // ConnectedState, starts the read and clears it again.
    m_readOnLink = true;
    connectDevice();
}

void PanelWindow::connectDevice()
{
    // The Return key can bring control here even while the Connect button is disabled.
    if (isLinked())
        return;
    const DeviceAddress address = DeviceAddress::parse(m_address->text());
    if (!address.error.isEmpty()) {
        statusBar()->showMessage(address.error);
        return;
    }
    // Kept apart from the field, so that later messages name the address this connection was made
    // to even if the field has been edited since.
    m_connectingTo = m_address->text().trimmed();
    statusBar()->showMessage(tr("Connecting to %1…").arg(m_connectingTo));
    // The client leaves the other link first, so the panel connects where the field says.
    if (address.usb)
        m_client.connectToUsb(address.target);
    else
        m_client.connectToTcp(address.target, quint16(address.port));
}

void PanelWindow::disconnectDevice()
{
    // Otherwise a read still waiting for its link would start by itself on the next connection.
    m_readOnLink = false;
    m_client.disconnectFromDevice();
    // Shown after the call, so it replaces whatever the state changes during the disconnect put
    // into the status bar.
    statusBar()->showMessage(tr("Disconnected from %1").arg(m_connectingTo));
}

void PanelWindow::clientStateChanged(ZelDeviceClient::State state)
{
    switch (state) {
    case ZelDeviceClient::ConnectedState:
        statusBar()->showMessage(tr("Connected to %1").arg(m_connectingTo));
        if (m_readOnLink) {
            // Cleared before the read begins, so that a later reconnect by hand does not read
            // without being asked.
            m_readOnLink = false;
            readAll();
        }
        break;
    case ZelDeviceClient::ErrorState:
        // The message speaks of a failed connection, so it is held back once the values have been
        // read, unless a read is still waiting for the link.
        if (m_readOnLink || !m_haveRead)
            statusBar()->showMessage(tr("Cannot connect to %1: %2")
                                         .arg(m_connectingTo, m_client.errorString()));
        m_readOnLink = false;
        break;
    default:
        break;
    }
    updateActions();
}



void PanelWindow::readAll()
{
    // Keys whose answers the machine never sends keep the panel's value: asking would only
    // wait out the time-out.
    QStringList keys;
    // Both sides are read in one request, the job settings first.
    for (const QString &key : m_device->userProperty() + m_device->sysProperty()) {
        if (m_client.readability(key) == ZelDeviceClient::Readable)
            keys << key;
    }
    if (m_reading)
        m_reading->abort();
    // From here until readDone() the editors are disabled and Write all is off, so nothing can be
    // typed that the answer would overwrite.
    m_haveRead = false;
    // The new reply takes the place of the old one. Should the old one still report its end after
    // that, readDone() ignores it, because the sender no longer matches m_reading.
    m_reading = m_client.read(keys);
    connect(m_reading, &ZelDeviceReply::finished, this, &PanelWindow::readDone);
    statusBar()->showMessage(tr("Reading parameters…"));
    updateActions();
}

void PanelWindow::readDone()
{
    ZelReadReply *reply = m_reading;
    if (!reply || sender() != reply)
        return;
    // Cleared before updateActions() below, which keeps Write all off as long as a read is open.
    m_reading = nullptr;
    // The reply is in the middle of sending its own signal, so it may only be deleted later; its
    // error is still needed further down.
    reply->deleteLater();
    const bool answered = reply->error() == ZelDeviceReply::NoError;
    // Done after a failed read as well: the editors then show what the records hold at that
    // moment.
    refreshEditors();
    m_haveRead = answered;
    // The order counts: what is remembered is what refreshEditors() has just put into the editors,
    // and writeAll() measures changes against it.
    if (answered)
        rememberEditors();
    if (answered && m_unreadable.isEmpty())
        statusBar()->showMessage(tr("Parameters read"));
    else if (answered)
        statusBar()->showMessage(tr("Parameters read; the machine cannot be asked for %1")
                                     .arg(m_unreadable.join(tr(", "))));
    else if (reply->error() == ZelDeviceReply::TimeoutError)
        statusBar()->showMessage(tr("The machine did not answer; read again"));
    else
        statusBar()->showMessage(tr("The parameters were not read: %1").arg(reply->errorString()));
    updateActions();
    // Sent last, when the status text, the actions and m_haveRead are settled, because a listener
    // may start a job straight away.
    emit readFinished(answered);
}

void PanelWindow::writeAll()
{
    // Only editors the operator changed are taken in and written. An untouched editor can
    // still differ from the machine: a scaled value does not always come back whole from its
    // editor, and some values never come back from the machine at all. Writing those would
    // change settings nobody asked to change.
    QList<QPair<QString, QVariant>> values;
    // Holds the values from before this write only, for writeDone() to fall back on.
    m_beforeWrite.clear();
    for (ZelDeviceProperty *shown : qAsConst(m_userRecords)) {
        const QVariant content = editorContent(shown);
        // The comparison is between two editor contents, not with the record. If a record holds
        // 12.34 and its editor shows 12.3, the remembered content is 12.3 too, and the parameter
        // is not taken for changed.
        if (!content.isValid() || content == m_shownAsRead.value(shown))
            continue;
        const QString key = m_keys.value(shown);
        // The old value has to be saved first: from_ui_ctrl() overwrites it in the record.
        m_beforeWrite.insert(key, shown->value());
        shown->from_ui_ctrl();
        values.append(qMakePair(key, shown->value()));
    }
    // Returning here leaves m_writing unset, so no button gets locked for a request that was not
    // made.
    if (values.isEmpty()) {
        statusBar()->showMessage(tr("Nothing to write: no parameter was changed"));
        return;
    }
    m_writing = m_client.write(values);
    connect(m_writing, &ZelDeviceReply::finished, this, &PanelWindow::writeDone);
    statusBar()->showMessage(tr("Writing parameters…"));
    updateActions();
}

void PanelWindow::writeDone()
{
    ZelWriteReply *reply = m_writing;
    if (!reply || sender() != reply)
        return;
    m_writing = nullptr;
    reply->deleteLater();
    // What the machine did not take goes back to what it held before.
    for (const QString &key : reply->keys()) {
        const ZelWriteReply::Outcome outcome = reply->outcome(key);
        // Only these two outcomes restore the old value. After an unconfirmed write the machine
        // may well hold the new one, so the record is not turned back.
        if (outcome == ZelWriteReply::Refused || outcome == ZelWriteReply::NotAttempted) {
            if (ZelDeviceProperty *written = record(m_device, key))
                written->setValue(m_beforeWrite.value(key));
        }
    }
    m_beforeWrite.clear();
    refreshEditors();
    // Makes the present contents the new baseline. If 500 was changed to 800 and refused, record,
    // editor and baseline are all 500 again and the next write leaves the parameter out. An
    // accepted 800 is not sent twice either.
    rememberEditors();
    // The reply can still be read here, since deleteLater() takes effect only when control is back
    // in the event loop.
    statusBar()->showMessage(writeReport(*reply));
    updateActions();
    emit writeFinished();
}

// Joins one phrase for each key with semicolons, in the order the reply lists them, and adds the
// general error where the phrases do not explain it.
QString PanelWindow::writeReport(const ZelWriteReply &reply)
{
    QStringList parts;
    for (const QString &key : reply.keys()) {
        switch (reply.outcome(key)) {
        case ZelWriteReply::Verified:
            parts << tr("%1 written and read back").arg(key);
            break;
        case ZelWriteReply::NotVerifiable:
            parts << tr("%1 written, not verifiable").arg(key);
            break;
        case ZelWriteReply::Different:
            parts << tr("%1 not taken: the machine holds %2")
                         .arg(key, reply.heldValue(key).toString());
            break;
        case ZelWriteReply::Refused:
            parts << tr("%1 refused (status %2)").arg(key).arg(reply.status(key));
            break;
        case ZelWriteReply::Unconfirmed:
            parts << tr("%1 sent, not confirmed by the machine").arg(key);
            break;
        case ZelWriteReply::NotAttempted:
        // A key still pending when the reply has ended is reported like one that was not tried.
        case ZelWriteReply::Pending:
            parts << tr("%1 not written").arg(key);
            break;
        }
    }
    QString report = parts.join(QLatin1String("; "));
    // Refused and differing values are already named key by key. Other errors concern the request
    // as a whole, so their text follows in brackets.
    if (reply.error() != ZelDeviceReply::NoError && reply.error() != ZelDeviceReply::RefusedError
        && reply.error() != ZelDeviceReply::DifferentValueError)
        report = tr("%1 (%2)").arg(report, reply.errorString());
    return report;
}

// Keeps the editors' contents and not the records' values, so that rounding in an editor does not
// look like a change made by the operator.
void PanelWindow::rememberEditors()
{
    m_shownAsRead.clear();
    for (ZelDeviceProperty *shown : qAsConst(m_userRecords))
        m_shownAsRead.insert(shown, editorContent(shown));
}

void PanelWindow::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Cut file"), QString(), tr("Cut jobs (*.plt *.hpgl *.hgl *.svg);;HP-GL jobs (*.plt *.hpgl *.hgl);;"
           "SVG drawings (*.svg);;All files (*)"));
    if (path.isEmpty())
        return;
    const QString misfit = PltFile::read(path).workAreaMisfit(workArea());
    // While the work area is unknown there is nothing to compare with, so no question is asked and
    // cutFile() skips its own check as well.
    if (!misfit.isEmpty() && !workArea().isEmpty()) {
        QMessageBox question(QMessageBox::Warning, tr("Cut file"),
                             tr("%1.").arg(misfit), QMessageBox::Cancel, this);
        question.setInformativeText(
            tr("The head would run past the edge of the machine's work area."));
        QPushButton *anyway = question.addButton(tr("Cut anyway"), QMessageBox::AcceptRole);
        // Pressing Return at once must not send a job that runs over the edge.
        question.setDefaultButton(QMessageBox::Cancel);
        question.exec();
        if (question.clickedButton() == anyway)
            cutFile(path, WorkAreaCheck::CutOutside);
        // Both answers end here; going on would call cutFile() a second time after "Cut anyway".
        return;
    }
    cutFile(path);
}

// Returns false so that cutFile() can report a refusal and leave in a single statement. The signal
// carries the same reason to listeners that do not see the status bar.
bool PanelWindow::refuseJob(const QString &reason)
{
    statusBar()->showMessage(reason);
    emit jobRefused(reason);
    return false;
}

// The checks run from the link through the machine to the file and its size, and the first that
// fails gives the reason. Nothing is sent and no member is changed before all have passed.
bool PanelWindow::cutFile(const QString &path, WorkAreaCheck check)
{
    if (!isLinked())
        return refuseJob(tr("Not connected: the job was not sent"));
    // Three sources are asked: this panel's own job, the last task report and the client. A job
    // started elsewhere blocks a new one just as the panel's own does.
    if (m_job || m_machineCutting || m_client.isMachineBusy())
        return refuseJob(tr("The machine is busy with a job: the job was not sent"));
    const PltFile job = PltFile::read(path);
    if (!job.error.isEmpty())
        return refuseJob(job.error);
    // Unknown before a Read all; the machine then holds the head at its own limits.
    const QSizeF area = workArea();
    if (check == WorkAreaCheck::Check && !area.isEmpty()) {
        const QString misfit = job.workAreaMisfit(area);
        if (!misfit.isEmpty())
            return refuseJob(tr("%1; Cut anyway sends it all the same").arg(misfit));
    }
    // Remembered for the messages of this job, whatever the job bar shows later.
    m_jobCopies = m_jobBar->copies();
    m_jobName = QFileInfo(path).fileName();
    m_job = m_client.startJob(job.text, m_jobCopies, job.fileInfo());
    connect(m_job, &ZelDeviceJob::stateChanged, this, &PanelWindow::jobStateChanged);
    connect(m_job, &ZelDeviceJob::progressChanged, this, &PanelWindow::jobProgress);
    m_jobBar->showProgress(0, 0, m_jobCopies);
    m_jobBar->showJob(job, workArea());
    statusBar()->showMessage(tr("Cutting %1, copies: %2").arg(m_jobName, QString::number(m_jobCopies)));
    // With m_job set, this turns Cut file and the copies field off and Stop on.
    updateActions();
    return true;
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
    // The area needs exactly two members, width first and height second. Otherwise the result is a
    // default QSizeF, whose isEmpty() is true and which callers take as unknown.
    if (members.size() != 2)
        return QSizeF();
    // The record holds the value in the machine's own scale; toEditor() brings it to the scale the
    // editor shows.
    auto mm = [](ZelDeviceProperty *axis) {
        return ZelDeviceDescriptor(axis).toEditor(axis->value().toDouble());
    };
    return QSizeF(mm(members.at(0).record), mm(members.at(1).record));
}

void PanelWindow::stop()
{
    if (m_job) {
        // Only asks for the stop. The job object stays in m_job until it reports its end and
        // jobStateChanged() clears it away.
        m_job->stop();
        statusBar()->showMessage(tr("Stopping %1…").arg(m_jobName));
        return;
    }
    // A job started elsewhere: the machine is asked; its reports tell the rest.
    sendCommand(QStringLiteral("TASK_STOP"));
    statusBar()->showMessage(tr("Stop sent to the machine"));
}

void PanelWindow::jobStateChanged()
{
    ZelDeviceJob *job = m_job;
    // A signal from a job that has already been let go must not change the state of the present
    // one.
    if (!job || sender() != job)
        return;
    switch (job->state()) {
    case ZelDeviceJob::FinishedState:
        endJob(tr("Finished %1: %2 of %n copies", nullptr, m_jobCopies)
                   .arg(m_jobName, QString::number(job->finishedCopies())));
        break;
    case ZelDeviceJob::StoppedState:
        endJob(tr("Stopped %1").arg(m_jobName));
        break;
    case ZelDeviceJob::FailedState:
        // The three kinds of failure differ in what the operator has to do: after a lost link the
        // blade may still be moving, while a job ended by the machine has a count of finished
        // copies.
        if (job->failure() == ZelDeviceJob::LinkFailure)
            endJob(tr("The link went down during %1; the machine may still be cutting")
                       .arg(m_jobName));
        else if (job->failure() == ZelDeviceJob::EndedByMachineFailure)
            endJob(tr("The machine ended %1 after %2 of %n copies", nullptr, m_jobCopies)
                       .arg(m_jobName, QString::number(job->finishedCopies())));
        else
            endJob(tr("%1 failed: %2").arg(m_jobName, job->failureString()));
        break;
    // Entering or leaving a pause changes the wording of the progress line, so it is written again
    // even when no number has moved.
    case ZelDeviceJob::RunningState:
    case ZelDeviceJob::PausedState:
        jobProgress(job->finishedCopies(), job->copies(), job->percent());
        break;
    case ZelDeviceJob::StartingState:
        break;
    }
    // endJob() has already done this for the final states; here it serves the states in which the
    // job goes on.
    updateActions();
}

void PanelWindow::jobProgress(int finished, int copies, int percent)
{
    // Progress that arrives after endJob() would overwrite the closing message.
    if (!m_job)
        return;
    m_jobBar->showProgress(percent, finished, copies);
    // One arg() for all: a job's name may hold "%1".
    QString line = tr("Cutting %1: %2 of %n copies, %3 %", nullptr, m_jobCopies)
                       .arg(m_jobName, QString::number(finished),
                            QString::number(qBound(0, percent, 100)));
    if (m_job->state() == ZelDeviceJob::PausedState)
        line = tr("%1 (paused)").arg(line);
    statusBar()->showMessage(line);
}

// For commands whose outcome is not looked at: the reply deletes itself once finished, and the
// effect shows in the machine's later reports.
void PanelWindow::sendCommand(const QString &key)
{
    ZelDeviceReply *reply = m_client.sendCommand(key);
    connect(reply, &ZelDeviceReply::finished, reply, &QObject::deleteLater);
}

// The panel's own job is paused through its object, a job started elsewhere by a plain command.
// The message only says that the request went out; "(paused)" appears once the state has been
// reported.
void PanelWindow::pause()
{
    if (m_job)
        m_job->pause();
    else
        sendCommand(QStringLiteral("TASK_PAUSE"));
    statusBar()->showMessage(tr("Pause sent to the machine"));
}

void PanelWindow::resume()
{
    // The same choice as in pause(), so a job is resumed the way it was paused.
    if (m_job)
        m_job->resume();
    else
        sendCommand(QStringLiteral("TASK_RESUME"));
    statusBar()->showMessage(tr("Resume sent to the machine"));
}

void PanelWindow::endJob(const QString &text)
{
    // The job object has told the cloud and ended its bookkeeping.
    if (m_job)
        m_job->deleteLater();
    // Has to be null before updateActions() and jobEnded(), or Cut file would stay off and
    // listeners would still find a job through hasOwnJob().
    m_job = nullptr;
    // Does not wait for the machine's next report, which would otherwise keep the next job from
    // being started until it came.
    m_machineCutting = false;
    m_machinePaused = false;
    statusBar()->showMessage(text);
    updateActions();
    // Sent last, since a listener may end the program on it.
    emit jobEnded();
}

bool PanelWindow::hasOwnJob() const
{
    return m_job;
}

void PanelWindow::stopOwnJob()
{
    // Unlike stop(), this sends nothing when the job belongs to someone else.
    if (m_job)
        m_job->stop();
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
    // Task texts are passed over here; taskReported() gets the same subject from the client as
    // structured data.
    case ZelDeviceInterface::DevTasK:
        break;
    case ZelDeviceInterface::Qrcode:
        statusBar()->showMessage(tr("QR code: %1").arg(text));
        break;
    }
}

// The match is exact, including capitals and the final period. A text not listed here is shown
// untranslated, so a new status still reaches the operator.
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
    if (!isLinked()) {
        // Only what was known from the machine's reports is dropped. m_job is kept, as its object
        // reports the lost link itself and jobStateChanged() then ends it.
        m_machineCutting = false;
        m_machinePaused = false;
        // The next link may lead to another machine: its values must be read first.
        if (m_reading)
            m_reading->abort();
        // Locks the editors and Write all until the machine at the other end has been read.
        m_haveRead = false;
    }
    updateActions();
}

void PanelWindow::taskReported(const QJsonObject &task)
{
    const int status = task.value(QLatin1String("Status")).toInt();
    // Taken before the flag is overwritten: only the step from cutting to not cutting is announced
    // as an end.
    const bool wasCutting = m_machineCutting;
    // A paused job counts as cutting too. Both flags are then set, which turns Resume on, Pause
    // off and leaves Stop available.
    m_machineCutting = status == ZelDeviceInterface::Working || status == ZelDeviceInterface::Pause;
    m_machinePaused = status == ZelDeviceInterface::Pause;
    // This panel's job is followed by its job object; of a job started elsewhere only the
    // machine's own name is known.
    if (m_job) {
        updateActions();
        return;
    }
    const QString name = task.value(QLatin1String("FileName")).toString();
    const int finished = task.value(QLatin1String("Finished")).toInt();
    const int percent = task.value(QLatin1String("Percent")).toInt();
    const int copies = task.value(QLatin1String("TaskCopies")).toInt();
    // While idle reports follow one another neither branch is taken, so they leave the other
    // messages in the status bar alone.
    if (m_machineCutting) {
        m_jobBar->showProgress(percent, finished, copies);
        QString line = tr("The machine is cutting %1: %2 of %n copies, %3 %", nullptr, copies)
                           .arg(name, QString::number(finished),
                                QString::number(qBound(0, percent, 100)));
        if (m_machinePaused)
            line = tr("%1 (paused)").arg(line);
        statusBar()->showMessage(line);
    } else if (wasCutting) {
        m_jobBar->showProgress(percent, finished, copies);
        statusBar()->showMessage(tr("The machine ended %1 after %2 of %n copies", nullptr, copies)
                                     .arg(name, QString::number(finished)));
    }
    updateActions();
}

bool PanelWindow::isLinked() const
{
    // The same rule as the device object's send gate: frames go out in no other state.
    const ZelDeviceProperty *status = m_device->property_ptr("STATUS");
    // A warning counts as no link, just like an error; every status not listed, working and paused
    // included, counts as linked.
    switch (ZelDeviceInterface::toStatus(status ? status->value() : QVariant())) {
    case ZelDeviceInterface::DisConnected:
    case ZelDeviceInterface::Warning:
    case ZelDeviceInterface::Error:
        return false;
    default:
        return true;
    }
}

// Works everything out afresh from the present state, so it can be called at any time and more
// than once. Whoever changes a member used here has to call it afterwards.
void PanelWindow::updateActions()
{
    const bool linked = isLinked();
    const ZelDeviceClient::State state = m_client.state();
    m_address->setReadOnly(linked || state == ZelDeviceClient::ConnectingState);
    m_connect->setEnabled(!linked && state != ZelDeviceClient::ConnectingState);
    // Stays available while connecting, so that an attempt can be given up.
    m_disconnect->setEnabled(linked || state == ZelDeviceClient::ConnectingState);
    // A read already running does not block the button: readAll() aborts it and starts again. A
    // write does, because its outcome is still being checked.
    m_read->setEnabled(linked && !m_writing);
    // Without a finished read there is no baseline to tell changed parameters by.
    m_write->setEnabled(linked && m_haveRead && !m_reading && !m_writing);
    m_write->setToolTip(m_write->isEnabled()
                            ? tr("Writes the parameters changed since they were read")
                            : tr("Available after Read all"));
    // A new job waits until the machine has finished the one it is cutting.
    JobBar::Actions actions;
    actions.cut = linked && !m_job && !m_machineCutting;
    // Pause follows the machine's reports and not m_job: a job just sent can be stopped at once,
    // but paused only after the machine has reported that it is working.
    actions.pause = linked && m_machineCutting && !m_machinePaused;
    actions.resume = linked && m_machinePaused;
    actions.stop = linked && (m_job || m_machineCutting);
    actions.changeCopies = !m_job;
    m_jobBar->setActions(actions);
    // Until a Read all, the editors hold the panel's defaults, not the machine's values.
    for (QWidget *editor : valueEditors(m_sides)) {
        // Unreadable editors are enabled along with the rest, so their values can still be changed
        // and written; only their tool tip differs.
        editor->setEnabled(m_haveRead);
        editor->setToolTip(!m_haveRead ? tr("Read all to show the machine's value")
                               : m_unreadableEditors.contains(editor)
                               ? tr("The machine cannot be asked for this value: the panel "
                                    "shows its own, not the machine's.")
                               : QString());
    }
}
