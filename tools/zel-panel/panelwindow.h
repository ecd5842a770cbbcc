// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QVariant>
#include <QtWidgets/QMainWindow>

class JobBar;
class SidesWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QLocale;
class QTranslator;
class ZelDeviceJob;
class ZelDeviceProperty;
class ZelReadReply;

// An operator's panel over one device object: the editors of the user parameters on the
// left, the machine information on the right, and bars to connect, read, write and cut.
// Actions that need the machine are offered only while the link is up.
class PanelWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window does not own device.
    explicit PanelWindow(ZelDeviceInterface *device, QWidget *parent = nullptr);
    ~PanelWindow() override;

    // Loads the panel's own texts for locale from folder ("zel-panel_ja_JP.qm"); a language
    // without its own takes the English plural forms ("zel-panel_en.qm"). False when neither
    // is there, and the texts stay the source's.
    static bool loadTranslation(QTranslator &translator, const QLocale &locale,
                                const QString &folder);

    enum class WorkAreaCheck { Check, CutOutside };
    // Cuts the job file at path (PLT or an SVG drawing) with the copies set in the window;
    // "Cut file…" asks for it.
    // A job that leaves the machine's work area is refused unless check is CutOutside. A job
    // that is refused emits jobRefused() and the status line says why; false then.
    bool cutFile(const QString &path, WorkAreaCheck check = WorkAreaCheck::Check);
    // A job this panel started runs; stopOwnJob() asks the machine to stop it.
    bool hasOwnJob() const;
    void stopOwnJob();
    void setCopies(int copies);
    // The machine's work area in mm, as its editors show it; empty until it was read.
    QSizeF workArea() const;

    // Connects to address ("host[:port]" or a device path) and reads every parameter once
    // the link is up.
    void connectAndRead(const QString &address);

    // The editors inside widget that hold a machine value: line edits, spin boxes and combo
    // boxes (a spin box's own line edit is part of it).
    static QList<QWidget *> valueEditors(const QWidget *widget);

    // The link is up: the device object's send gate lets frames through.
    bool isLinked() const;

    // What the machine did with each key of a Write all, as the operator reads it.
    static QString writeReport(const ZelWriteReply &reply);

    // The link text of the device object ("TCP CONNECTED.") as the operator reads it.
    static QString linkStatusText(const QString &text);

signals:
    // A Read all ended; answered is false when the machine did not answer.
    void readFinished(bool answered);
    // A Write all ended; the status line says what the machine did with each key.
    void writeFinished();
    // cutFile() did not send the job.
    void jobRefused(const QString &reason);
    // The job this panel started has ended, however it ended.
    void jobEnded();

private:
    QWidget *buildLinkBar();
    QWidget *buildSide(const QString &title, const QStringList &keys,
                       QList<ZelDeviceProperty *> &shown, bool readOnly);
    // Finds the editors the machine cannot fill; their tool tips say so.
    void markUnreadable();
    QPushButton *addButton(QLayout *layout, const QString &text, const char *name,
                           void (PanelWindow::*slot)());
    void connectDevice();
    void disconnectDevice();
    void clientStateChanged(ZelDeviceClient::State state);
    void readAll();
    void readDone();
    void writeAll();
    void writeDone();
    void rememberEditors();
    void chooseFile();
    void stop();
    void sendCommand(const QString &key);
    void pause();
    void resume();
    void jobStateChanged();
    void jobProgress(int finished, int copies, int percent);
    bool refuseJob(const QString &reason);
    void refreshEditors();
    void showMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);
    void linkChanged(const QString &text);
    void taskReported(const QJsonObject &task);
    void endJob(const QString &text);
    void updateActions();

    ZelDeviceInterface *m_device;
    QList<ZelDeviceProperty *> m_userRecords;
    QList<ZelDeviceProperty *> m_systemRecords;
    ZelDeviceClient m_client;
    QPointer<ZelReadReply> m_reading;
    QPointer<ZelWriteReply> m_writing;
    // The key of every record shown, members included.
    QHash<ZelDeviceProperty *, QString> m_keys;
    // The editors the machine's values never reach, and the labels of those among the settings.
    QSet<QWidget *> m_unreadableEditors;
    QStringList m_unreadable;
    // The values before a Write all took the editors in: a key the machine did not take gets
    // its value back.
    QHash<QString, QVariant> m_beforeWrite;
    QString m_connectingTo;
    QLineEdit *m_address = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_read = nullptr;
    QPushButton *m_write = nullptr;
    JobBar *m_jobBar = nullptr;
    SidesWidget *m_sides = nullptr;
    QLabel *m_link = nullptr;
    // Writing before a complete read would put the panel's defaults onto the machine.
    bool m_haveRead = false;
    // Read all once the link the operator asked for is up.
    bool m_readOnLink = false;
    // What each user editor showed after the last read or write; only what the operator
    // changed since is written.
    QHash<ZelDeviceProperty *, QVariant> m_shownAsRead;
    // A job this panel started and has not ended yet, and the copies it asked for.
    QPointer<ZelDeviceJob> m_job;
    int m_jobCopies = 0;
    QString m_jobName;
    // The machine's last task report shows a job cutting or paused (this panel's or not).
    bool m_machineCutting = false;
    // The machine's last task report shows the job paused.
    bool m_machinePaused = false;
};
