// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "answermatcher.h"
#include "deviceplugin.h"
#include "options.h"
#include "optiontexts.h"

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QObject>

#include <functional>

class CorvoCloud;
class DeviceRelay;
class InterruptWatcher;
class ZelCommonInterface;
class ZelDeviceProperty;

// One device object driven as a host drives it: the plugin loaded as a host loads it,
// initInstance(), records through property_ptr and frames through sendCMD, over a relay that
// sees every byte. Every wait has a time-out and ends early when the link drops or Ctrl-C is
// pressed. Operations return an ExitCode and set error to what to tell the user.
class DeviceSession : public QObject
{
    Q_OBJECT
public:
    DeviceSession(const Options &options, InterruptWatcher *interrupt, QObject *parent = nullptr);
    ~DeviceSession() override;

    int loadPlugin(QString *error);
    // Connects to the address of the options, --tcp or --usb, through a relay that sees every
    // byte.
    int open(QString *error);
    int openTcp(const QString &host, quint16 port, QString *error);
    // Hands the cloud client to the device object and opens the live channel; insecure
    // allows plain http to another host.
    int attachCloud(const QString &rest, const QString &ws, const QString &code, bool insecure,
                    QString *error);
    // The client handed over by attachCloud; null before.
    CorvoCloud *cloud() const { return m_cloud; }

    ZelDeviceInterface *device() const { return m_device; }
    ZelCommonInterface *common() const;
    ZelDeviceProperty *record(const QString &key) const;
    // Every key of the registry, in registration order.
    QStringList keys() const;
    int timeoutMs() const { return m_options.timeoutMs; }
    // The current language's text of a source or English text the plugin translated.
    QString currentOptionText(const QString &text) const;

    // Hands a frame to sendCMD. Operations that make the device object send frames itself
    // (startTask, move) announce them with noteSent, so that flush() waits for them.
    void send(const QByteArray &frame);
    void noteSent(const QByteArray &frame);
    // Waits until every frame handed over so far has left for the machine.
    int flush(QString *error, bool interruptible = true);

    // The answer to the command of record, once the machine sent it and the device object has
    // taken it in; call before sending the command.
    void expectAnswer(ZelDeviceProperty *record);
    bool isAnswered() const { return m_answered; }
    int answerStatus() const { return m_matcher.status(); }
    void stopExpecting() { m_matcher.stop(); }

    // Runs the event loop until done() holds. what names the awaited event in the error.
    // Unless interruptible is false, Ctrl-C ends the wait. A negative timeoutMs waits without end.
    int waitFor(const std::function<bool()> &done, int timeoutMs, const QString &what,
                QString *error, bool interruptible = true);

    bool isLinkUp() const { return m_linkUp; }

signals:
    // Something a waiter may be waiting for has happened.
    void changed();
    void taskReport(const QString &text);
    void qrCode(const QString &text);

private:
    void onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);
    void onArrival();
    int openUsb(const QString &path, QString *error);
    void watchRelay();
    int waitConnected(const QString &what, QString *error);

    Options m_options;
    InterruptWatcher *m_interrupt;
    DevicePlugin m_plugin;
    OptionTexts *m_texts = nullptr;
    ZelDeviceInterface *m_device = nullptr;
    DeviceRelay *m_relay = nullptr;
    CorvoCloud *m_cloud = nullptr;
    bool m_linkUp = false;
    bool m_linkLost = false;
    QString m_linkText;

    AnswerMatcher m_matcher;
    bool m_answered = false; // the matched answer has been taken into the records
    qint64 m_handedOver = 0;
};
