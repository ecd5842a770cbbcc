// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

#include <functional>

namespace ZelSim {
class MachineSimulator;
enum class CommandFamily;
}

namespace ZelTest {

// A device object of a model, loaded from its plugin as a host loads it, and a simulated
// machine of the model's command family that it talks to over TCP ("tcp") or over a
// pseudo-terminal on the USB path ("pty"). The models are "kt9000view" (family 157) and
// "family437". Where the model has a heartbeat it is set far apart, so no query mixes into
// the frames a test compares; a test that wants heartbeats sets "HEARTBEAT" before link().
class SimFixture : public QObject
{
    Q_OBJECT
public:
    explicit SimFixture(const QString &transport,
                        const QString &model = QStringLiteral("kt9000view"),
                        QObject *parent = nullptr);
    ~SimFixture() override;

    // Plugin loaded and the machine reachable.
    bool isValid() const;
    bool isTcp() const { return m_tcp; }

    // Null after stopMachine().
    ZelSim::MachineSimulator *machine() const { return m_machine.data(); }
    ZelCommonInterface *device() const { return m_device.data(); }
    ZelDeviceProperty *record(const char *key) const;
    // What the machine holds for the record's get code, by its command type.
    QString machineValueOf(ZelDeviceProperty *record) const;
    int status() const;

    // connectDevice() and wait until the link is up; false at once when not valid.
    bool link();
    // A dropped pty link is gone for good: the machine opens a new one and the device object
    // gets its path. Over TCP the machine keeps listening, nothing to do.
    bool renewMachineEnd();
    // The simulator is destroyed with all its links.
    void stopMachine();

    QString upText() const;
    QString downText() const;

    // Texts of the device object's message signal of one kind, in arrival order.
    QStringList texts(ZelDeviceInterface::ZelDeviceMessage kind) const;
    void clearTexts() { m_messages.clear(); }

    // Waits up to patienceMs for the condition, processing events.
    static bool waitFor(const std::function<bool()> &condition);
    static constexpr int patienceMs = 20000;

private:
    bool m_tcp;
    bool m_valid = false;
    QScopedPointer<ZelSim::MachineSimulator> m_machine;
    QScopedPointer<ZelCommonInterface> m_device;
    QList<QPair<ZelDeviceInterface::ZelDeviceMessage, QString>> m_messages;
};

// The task reports a job of the simulator sends, in order: one per step while cutting
// (status 2), then its last one (status 1). steps * copies must divide 100.
QStringList jobReports(const QString &fileName, int copies, int steps);

} // namespace ZelTest
