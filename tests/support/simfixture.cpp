// SPDX-License-Identifier: LGPL-3.0-or-later
#include "simfixture.h"

#include "testsupport.h"

#include <machinesimulator.h>

#include <QtTest/QtTest>

namespace ZelTest {

// Pairs a device object from a model plugin with a simulated machine and gives tests one place to
// link them, wait and read messages. The constructor loads the device, sets up the simulator and
// opens the machine's end last, because the device needs the resulting port or path. An unknown
// model or a failed step leaves m_valid false, which makes link() fail at once. Messages collect
// in m_messages from construction on.
SimFixture::SimFixture(const QString &transport, const QString &model, QObject *parent)
    : QObject(parent)
    , m_tcp(transport == QLatin1String("tcp"))
    , m_machine(new ZelSim::MachineSimulator)
{
    const bool family437 = model == QLatin1String("family437");
    if (!family437 && model != QLatin1String("kt9000view"))
        return;
    m_device.reset(newModelDevice(family437 ? family437Plugin : kt9000ViewPlugin));
    if (family437)
        m_machine->setCommandFamily(ZelSim::CommandFamily::Family437);
    // Jobs of a few dozen milliseconds keep every case short.
    m_machine->setJobTiming(10, 5);
    // This check also covers the later record("TCP_PORT")->setValue(), which uses the pointer
    // unchecked.
    if (!m_device || !record("TCP_PORT"))
        return;
    connect(m_device.data(), &ZelDeviceInterface::message, this,
            [this](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                m_messages.append({kind, text});
            });
    if (ZelDeviceProperty *heartbeat = record("HEARTBEAT"))
        heartbeat->setValue(600);
    if (m_tcp) {
        if (!m_machine->listenTcp())
            return;
        m_device->setIPAddress(QStringLiteral("127.0.0.1"));
        record("TCP_PORT")->setValue(int(m_machine->tcpPort()));
        m_valid = true;
    } else {
        m_valid = renewMachineEnd();
    }
}

// Defined here because the header only forward-declares MachineSimulator, and QScopedPointer needs
// the complete type to delete it.
SimFixture::~SimFixture() = default;

bool SimFixture::isValid() const
{
    return m_valid;
}

ZelDeviceProperty *SimFixture::record(const char *key) const
{
    return m_device ? m_device->property_ptr(key) : nullptr;
}

QString SimFixture::machineValueOf(ZelDeviceProperty *record) const
{
    const int code = record->get_cmd_int();
    return record->cmd_type() == ZelDeviceInterface::CCMD ? m_machine->ccmdValue(code)
                                                          : m_machine->cmdValue(code);
}

int SimFixture::status() const
{
    const ZelDeviceProperty *status = record("STATUS");
    return status ? status->value().toInt() : -1;
}

bool SimFixture::link()
{
    // connectDevice() returning true is not yet a link; the wait processes events until "STATUS"
    // reads Working.
    return m_valid && m_device->connectDevice()
        && waitFor([this] { return status() == ZelDeviceInterface::Working; });
}

bool SimFixture::renewMachineEnd()
{
    if (m_tcp)
        return true;
    const QString path = m_machine->openPty();
    if (path.isEmpty())
        return false;
    m_device->setUSBPath(path);
    return true;
}

// m_valid keeps its value, but machineValueOf() and, over a pty, renewMachineEnd() need the
// simulator and must not be called after this.
void SimFixture::stopMachine()
{
    m_machine.reset();
}

QString SimFixture::upText() const
{
    return m_tcp ? QStringLiteral("TCP CONNECTED.") : QStringLiteral("USB CONNECTED.");
}

QString SimFixture::downText() const
{
    return m_tcp ? QStringLiteral("TCP DISCONNECTED.") : QStringLiteral("USB DISCONNECTED.");
}

QStringList SimFixture::texts(ZelDeviceInterface::ZelDeviceMessage kind) const
{
    QStringList texts;
    for (const auto &message : m_messages) {
        if (message.first == kind)
            texts << message.second;
    }
    return texts;
}

bool SimFixture::waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, patienceMs);
}

// Gives copies * steps + 1 reports. With 2 copies of 2 steps the percentages are 0, 25, 50, 75 and
// 100, the finished copies 0, 0, 1, 1 and 2, and only the last report has status 1.
QStringList jobReports(const QString &fileName, int copies, int steps)
{
    const int total = copies * steps;
    QStringList reports;
    for (int done = 0; done <= total; ++done) {
        reports << QStringLiteral("66,%1,%2,%3,%4,%5,0,0,0")
                       .arg(done < total ? 2 : 1)
                       .arg(fileName)
                       .arg(copies)
                       .arg(done / steps)
                       .arg(done * 100 / total);
    }
    return reports;
}

} // namespace ZelTest
