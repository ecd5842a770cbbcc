// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "options.h"
#include "tracesplitter.h"

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>

#include <functional>

class CorvoCloud;
class DeviceRelay;
class InterruptWatcher;
class ZelCommonInterface;
class ZelDeviceProperty;

// One device object driven as a host drives it: the plugin loaded with QPluginLoader, the
// root object cast to ZelDeviceInterface, initInstance(), records through property_ptr and
// frames through sendCMD. Every wait has a time-out and ends early when the link drops or
// Ctrl-C is pressed. Operations return an ExitCode and set error to what to tell the user.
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
    // Hands the cloud client to the device object and opens the live channel.
    int attachCloud(const QString &rest, const QString &ws, const QString &code, QString *error);

    ZelDeviceInterface *device() const { return m_device; }
    ZelCommonInterface *common() const;
    ZelDeviceProperty *record(const QString &key) const;
    // Every key of the registry, in registration order.
    QStringList keys() const;
    int timeoutMs() const { return m_options.timeoutMs; }

    // Reads one parameter (a group without a command of its own: its members).
    int read(const QString &key, QString *error);
    // Writes the record's current value and waits for the machine to take it; reads it back
    // where it can be read.
    int write(const QString &key, QString *error);
    // Sends the write frame of a preset command ("TASK_STOP", "FLAG_POINT"...) and waits until
    // it has left for the machine.
    int sendCommand(const QString &key, QString *error);
    // Hands a frame to sendCMD. Operations that make the device object send frames itself
    // (startTask, move) announce them with noteSent, so that flush() waits for them.
    void send(const QByteArray &frame);
    void noteSent(const QByteArray &frame);
    // Waits until every frame handed over so far has left for the machine.
    int flush(QString *error, bool interruptible = true);

    // Runs the event loop until done() holds. what names the awaited event in the error.
    // Unless interruptible is false, Ctrl-C ends the wait.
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
    void onFrameFromMachine(const QByteArray &frame);
    void onArrival();
    void expect(ZelDeviceInterface::ZelDeviceCMDType type, int getCode, int setCode);
    int openUsb(const QString &path, QString *error);
    void watchRelay();
    int waitConnected(const QString &what, QString *error);
    void traceBlock(TraceSplitter &splitter, const QString &direction, const QByteArray &block);

    Options m_options;
    InterruptWatcher *m_interrupt;
    QPluginLoader m_loader;
    ZelDeviceInterface *m_root = nullptr;
    ZelDeviceInterface *m_device = nullptr;
    DeviceRelay *m_relay = nullptr;
    CorvoCloud *m_cloud = nullptr;
    TraceSplitter m_sentSplitter;
    TraceSplitter m_receivedSplitter;
    bool m_linkUp = false;
    bool m_linkLost = false;
    QString m_linkText;

    // The answer being waited for.
    ZelDeviceInterface::ZelDeviceCMDType m_expectType = ZelDeviceInterface::UnCMD;
    int m_expectGet = 0;
    int m_expectSet = 0;
    bool m_expecting = false;
    bool m_matched = false; // the relay handed the answer to the device object
    bool m_answered = false; // ... and the device object has taken it in
    int m_answerStatus = 0;
    qint64 m_sentToMachine = 0;
    qint64 m_handedOver = 0;
};
