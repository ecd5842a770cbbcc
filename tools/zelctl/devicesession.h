// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "deviceplugin.h"
#include "options.h"
#include "optiontexts.h"

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <functional>

class CorvoCloud;
class InterruptWatcher;
class ZelCloudRegistration;
class ZelCommonInterface;
class ZelDeviceClient;
class ZelDeviceProperty;
class ZelDeviceReply;
class ZelFrameTap;

// One device object driven as a host drives it: the plugin loaded as a host loads it,
// initInstance(), and the SDK's client layer on it, which says what the machine answered.
// Every wait has a time-out and ends early when the link drops or Ctrl-C is pressed.
// Operations return an ExitCode and set error to what to tell the user.
class DeviceSession : public QObject
{
    Q_OBJECT
public:
    DeviceSession(const Options &options, InterruptWatcher *interrupt, QObject *parent = nullptr);
    ~DeviceSession() override;

    int loadPlugin(QString *error);
    // Connects to the address of the options, --tcp or --usb.
    int open(QString *error);
    int openTcp(const QString &host, quint16 port, QString *error);
    // Hands the cloud client to the device object and opens the live channel; insecure
    // allows plain http to another host.
    int attachCloud(const QString &rest, const QString &ws, const QString &code, bool insecure,
                    QString *error);
    // The client handed over by attachCloud; null before.
    CorvoCloud *cloud() const { return m_cloud; }
    // How the registration attachCloud started goes; null before.
    ZelCloudRegistration *registration() const { return m_registration; }

    ZelDeviceInterface *device() const { return m_device; }
    ZelCommonInterface *common() const;
    ZelDeviceClient *client() const { return m_client; }
    ZelDeviceProperty *record(const QString &key) const;
    // Every key of the registry, in registration order.
    QStringList keys() const;
    int timeoutMs() const { return m_options.timeoutMs; }
    // The current language's text of a source or English text the plugin translated.
    QString currentOptionText(const QString &text) const;
    // The machine's last task report, repeated ones included.
    QJsonObject lastTask() const;

    // Hands a frame to sendCMD, for frames no answer is awaited for.
    void send(const QByteArray &frame);

    // Waits until reply finished and turns its outcome into an ExitCode; what names the
    // request in a time-out. Unless interruptible is false, Ctrl-C ends the wait.
    int waitReply(ZelDeviceReply *reply, const QString &what, QString *error,
                  bool interruptible = true);

    // Runs the event loop until done() holds. what names the awaited event in the error.
    // Unless interruptible is false, Ctrl-C ends the wait. A negative timeoutMs waits without end.
    int waitFor(const std::function<bool()> &done, int timeoutMs, const QString &what,
                QString *error, bool interruptible = true);

    bool isLinkUp() const { return m_linkUp; }
    // Whether the machine sent anything since the link last came up.
    bool heardSinceConnected() const;

signals:
    // Something a waiter may be waiting for has happened.
    void changed();
    // Every task report of the machine, repeated ones included.
    void taskReport(const QJsonObject &task);
    void qrCode(const QString &text);

private:
    void onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);
    void onLinkState();
    void watchFrames();
    int openUsb(const QString &path, QString *error);
    int waitConnected(const QString &what, QString *error);

    Options m_options;
    InterruptWatcher *m_interrupt;
    DevicePlugin m_plugin;
    OptionTexts *m_texts = nullptr;
    ZelDeviceInterface *m_device = nullptr;
    ZelDeviceClient *m_client = nullptr;
    ZelFrameTap *m_tap = nullptr;
    CorvoCloud *m_cloud = nullptr;
    ZelCloudRegistration *m_registration = nullptr;
    bool m_linkUp = false;
    QDateTime m_heardAtConnect; // "LAST_TIME" when the link came up
    bool m_linkLost = false;
    QString m_linkText;
};
