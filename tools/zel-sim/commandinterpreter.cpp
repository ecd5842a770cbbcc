// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commandinterpreter.h"

#include <QtCore/QList>
#include <QtCore/QPair>

#include <limits>

namespace ZelSim {

namespace {

// Codes of the machine fit in 16 bits; anything else is a malformed command.
constexpr int maxCode = 0xFFFF;

// Command codes the machine acts on.
constexpr int taskCommandCode = 125; // value 2 stop, 0 pause, 1 resume
constexpr int jogXCode = 82;
constexpr int jogYCode = 83;
constexpr int setOriginCode = 87;
constexpr int backToOriginCode = 93;
constexpr int machineInfoCode = 2;
constexpr int qrReadCode = 11;
constexpr int qrCopiesCode = 54;
constexpr int qrFileCode = 55;
constexpr int heartbeatCode = 1010;
// Writes of these codes change a field of the machine information.
const QMap<int, int> infoFieldOfCode{{44, 1}, {46, 2}, {48, 3}};

const QMap<int, QString> defaultCmdValues{
    {1, "300"},    {2, "120"},    {3, "300"},   {4, "120"}, // holder speeds (mm/s) and pressures
    {24, "10000"}, {25, "10000"}, // scale 1.0
    {26, "300"},   {27, "1"}, // travel speed, balanced quality
    {28, "1260"},  {29, "2000"}, // working area in half millimetres
    {128, "1"},    {129, "0"}, // rotary knife in holder 1, drag knife in holder 2
    {133, "0"},    {134, "1"},    {135, "500"}, {136, "300"}, {137, "500"}, {138, "300"}, // feeder
};
const QMap<int, QString> defaultCcmdValues{
    {heartbeatCode, "2"},
    {qrCopiesCode, "1"},
    {qrFileCode, "KT9000-QR-0001"},
};
const QStringList defaultMachineInfo{"Zel-KT9000View", "KT9000-0001", "PCB-7A21", "2.1",
                                     "1.4.7",          "157"};

// Family 437: a value written under a set code is held under the get code that reads it.
const QMap<int, int> readCodeOfWrite437{
    {23, 64}, // cutting quality
    {15, 16}, // camera offset, x and y in one command
    {20, 61}, {21, 62}, // scale x, y
    {22, 63}, // working area, x and y in one command
    {44, 45}, {46, 47}, {48, 49}, // machine number, PCB number, PCB version
};
constexpr int taskCommandCode437 = 27; // value 2 stop, 0 pause, 1 resume
constexpr int copiesCode437 = 30;
// The identity entries (machine number, PCB number, PCB version, firmware) in the order of
// the fields 1 to 4 of the family-157 machine information.
const int identityCodes437[] = {45, 47, 49, 51};
const QMap<int, QString> defaultCcmdValues437{
    {4, "0"}, // motor status
    {16, "0,0"}, // camera offset in mm
    {30, "1"},         {32, "0"}, // copies, task mode
    {45, "F437-0001"}, {47, "PCB-437A"}, {49, "1.0"}, {51, "4.3.7"}, {qrFileCode, "F437-QR-0001"},
    {61, "1"},         {62, "1"}, // scale 1.0
    {63, "630,1000"}, // working area in mm
    {64, "1"}, // balanced quality
};

// Splits "<code>:<value>" (an item of a CMD write).
bool splitItem(const QByteArray &item, int *code, QByteArray *value)
{
    const int colon = item.indexOf(':');
    bool ok = false;
    *code = item.left(colon).toInt(&ok);
    *value = item.mid(colon + 1);
    return colon > 0 && ok && *code >= 0 && *code <= maxCode;
}

} // namespace

CommandInterpreter::CommandInterpreter(const MachineFaults *faults, QObject *parent)
    : QObject(parent)
    , m_faults(faults)
    , m_cmd(defaultCmdValues)
    , m_ccmd(defaultCcmdValues)
    , m_info(defaultMachineInfo)
{
    m_job.setTiming(m_stepMs, m_steps);
    connect(&m_job, &CuttingJob::report, this, &CommandInterpreter::broadcast);
    connect(&m_job, &CuttingJob::finished, this, [this](bool completed) {
        log(completed ? QStringLiteral("job done") : QStringLiteral("job stopped"));
        emit jobFinished();
    });
    // The operator lays a sheet in and the machine reads its QR code, then waits for the
    // job data of that code.
    m_qrScan.setSingleShot(true);
    connect(&m_qrScan, &QTimer::timeout, this, [this] {
        log(QStringLiteral("QR code scanned"));
        m_qrAwaitingData = true;
        emit broadcast("CCMD;55," + m_ccmd.value(qrFileCode).toUtf8() + ';');
    });
}

void CommandInterpreter::setCommandFamily(CommandFamily family)
{
    m_family = family;
    const bool f157 = family == CommandFamily::Family157;
    m_cmd = f157 ? defaultCmdValues : QMap<int, QString>();
    m_ccmd = f157 ? defaultCcmdValues : defaultCcmdValues437;
    m_info = defaultMachineInfo;
}

void CommandInterpreter::interpret(const QString &linkName, const QByteArray &type,
                                   const QByteArray &payload, const Reply &reply)
{
    if (type == "CMD" && m_family == CommandFamily::Family437)
        log(linkName + QStringLiteral(" CMD is not of command family 437, ignored"));
    else if (type == "CMD")
        onCmd(linkName, payload, reply);
    else if (type == "CCMD")
        onCcmd(linkName, payload, reply);
    else if (type == "PLT" || type == "PPLT" || type == "QR_PLT")
        onJob(type, payload);
    else
        log(linkName + QStringLiteral(" unknown frame type ignored"));
}

// CMD payloads are ";"-terminated items; the first carries the command word:
//   GET<c>;<c+1>;...           answered CMD;GET<c>:<v>;<c+1>:<v>;...
//   SET<c>:<v>;<c+1>:<v>;...   stored and echoed
//   NUM:<copies>;              the copies of the next job, not answered
void CommandInterpreter::onCmd(const QString &linkName, const QByteArray &payload,
                               const Reply &reply)
{
    QList<QByteArray> items = payload.split(';');
    if (items.size() > 1 && items.last().isEmpty())
        items.removeLast();
    QByteArray &first = items.first();
    int nameLength = 0;
    while (nameLength < first.size() && first.at(nameLength) >= 'A' && first.at(nameLength) <= 'Z')
        ++nameLength;
    const QByteArray word = first.left(nameLength);
    first.remove(0, nameLength);

    if (word == "GET") {
        QByteArray answer = "CMD;GET";
        for (const QByteArray &item : qAsConst(items)) {
            bool ok = false;
            const int code = item.toInt(&ok);
            if (!ok || code < 0 || code > maxCode) {
                log(linkName + QStringLiteral(" malformed read ignored"));
                return;
            }
            answer += QByteArray::number(code) + ':'
                + m_cmd.value(code, QStringLiteral("0")).toUtf8() + ';';
        }
        reply(answer);
    } else if (word == "SET") {
        QList<QPair<int, QByteArray>> writes;
        for (const QByteArray &item : qAsConst(items)) {
            int code = 0;
            QByteArray value;
            if (!splitItem(item, &code, &value)) {
                log(linkName + QStringLiteral(" malformed write ignored"));
                return;
            }
            writes.append({code, value});
        }
        QByteArray answer = "CMD;SET";
        for (const auto &write : qAsConst(writes)) {
            if (!m_faults->keepValues)
                m_cmd.insert(write.first, QString::fromUtf8(write.second));
            answer += QByteArray::number(write.first) + ':' + write.second + ';';
        }
        reply(answer);
        for (const auto &write : qAsConst(writes))
            act(write.first, write.second.toInt());
    } else if (word == "NUM" && items.size() == 1 && first.startsWith(':')) {
        takeCopies(linkName, first.mid(1));
    } else {
        log(linkName + QStringLiteral(" unknown command ignored"));
    }
}

// A CCMD payload is one comma list and ";". A lone code reads; the catalogue gives no
// read a parameter list, so a code with values is a write:
//   <c>;           answered CCMD;<c>,0,<value>;  (heartbeat: CCMD;1010,<value>;)
//   <c>,<values>;  stored, answered CCMD;<c>,<write status>;  (heartbeat, QR copies:
//                  CCMD;<c>,<value held>;)
void CommandInterpreter::onCcmd(const QString &linkName, const QByteArray &payload,
                                const Reply &reply)
{
    const QList<QByteArray> fields = payload.left(payload.indexOf(';')).split(',');
    bool ok = false;
    const int code = fields.first().toInt(&ok);
    if (!ok || code < 0 || code > maxCode) {
        log(linkName + QStringLiteral(" malformed CCMD ignored"));
        return;
    }
    if (m_family == CommandFamily::Family437) {
        onCcmd437(linkName, code, fields, reply);
        return;
    }
    const QByteArray number = QByteArray::number(code);

    if (fields.size() == 1) {
        if (code == heartbeatCode)
            reply("CCMD;1010," + m_ccmd.value(code).toUtf8() + ';');
        else if (code == machineInfoCode)
            reply("CCMD;2,0," + m_info.join(',').toUtf8() + ';');
        else
            reply(ccmdReadAnswer(code));
        return;
    }

    QList<QByteArray> values = fields.mid(1);
    const QString value = QString::fromUtf8(values.join(','));
    const bool accepted = m_faults->writeStatus == 0;
    if (accepted && !m_faults->keepValues) {
        m_ccmd.insert(code, value);
        if (infoFieldOfCode.contains(code))
            m_info[infoFieldOfCode.value(code)] = value;
    }
    // Codes read and written alike (heartbeat, QR copies) answer a write with the value
    // held: a host takes the field after such a code as the value, so a bare status there
    // would set the heartbeat interval or the QR copy count to 0.
    if (code == heartbeatCode || code == qrCopiesCode)
        reply("CCMD;" + number + ',' + m_ccmd.value(code).toUtf8() + ';');
    else
        reply("CCMD;" + number + ',' + QByteArray::number(m_faults->writeStatus) + ';');

    if (accepted && code == qrCopiesCode) {
        m_qrCopies = qMax(1, value.toInt());
        m_qrAwaitingData = false;
        log(QStringLiteral("QR job: %1 copies, waiting for a sheet").arg(m_qrCopies));
        // A sheet takes as long to lay in as one copy takes to cut.
        const qint64 delay = qint64(m_steps) * m_stepMs;
        m_qrScan.start(int(qMin<qint64>(delay, std::numeric_limits<int>::max())));
    }
}

// Family 437 answers every CCMD with a status field before the values, reads and writes
// alike; a write is answered with the values held afterwards, which are the old ones when it
// was refused (or the written ones from a machine that keeps its values):
//   <c>;           answered CCMD;<c>,0,<value>;  (QR code: CCMD;11,<QR file>;)
//   <c>,<values>;  stored, answered CCMD;<c>,<write status>,<values held>;
void CommandInterpreter::onCcmd437(const QString &linkName, int code,
                                   const QList<QByteArray> &fields, const Reply &reply)
{
    const QByteArray number = QByteArray::number(code);
    if (fields.size() == 1) {
        reply(ccmdReadAnswer(code));
        return;
    }
    const QByteArray value = fields.mid(1).join(',');
    const int held = readCodeOfWrite437.value(code, code);
    const bool accepted = m_faults->writeStatus == 0;
    if (accepted && !m_faults->keepValues)
        m_ccmd.insert(held, QString::fromUtf8(value));
    // A machine that keeps its values answers as if the write had taken, with the values
    // written: only a read shows what it holds.
    const QByteArray answered = accepted && m_faults->keepValues
        ? value
        : m_ccmd.value(held, QStringLiteral("0")).toUtf8();
    reply("CCMD;" + number + ',' + QByteArray::number(m_faults->writeStatus) + ',' + answered
          + ';');
    if (!accepted)
        return;
    if (code == copiesCode437)
        takeCopies(linkName, value);
    else if (code == taskCommandCode437)
        taskCommand(value.toInt());
}

// Both families read a code the same way: the QR code answers with the QR file, a code the
// machine holds with status 0 and its value, and a code it does not know (one of the other
// family's) with status 1 and no value.
QByteArray CommandInterpreter::ccmdReadAnswer(int code) const
{
    if (code == qrReadCode)
        return "CCMD;11," + m_ccmd.value(qrFileCode).toUtf8() + ';';
    if (!m_ccmd.contains(code))
        return "CCMD;" + QByteArray::number(code) + ",1;";
    return "CCMD;" + QByteArray::number(code) + ",0," + m_ccmd.value(code).toUtf8() + ';';
}

void CommandInterpreter::takeCopies(const QString &linkName, const QByteArray &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1) {
        log(linkName + QStringLiteral(" copies must be a positive number, ignored"));
        return;
    }
    m_copies = n;
    log(QStringLiteral("next job: %1 copies").arg(n));
}

void CommandInterpreter::taskCommand(int value)
{
    if (value == 2) {
        if (m_qrScan.isActive() || m_qrAwaitingData) {
            m_qrScan.stop();
            m_qrAwaitingData = false;
            log(QStringLiteral("QR job stopped"));
            emit jobFinished();
        }
        m_job.stop();
    } else if (value == 0) {
        log(QStringLiteral("pause"));
        m_job.pause();
    } else if (value == 1) {
        log(QStringLiteral("resume"));
        m_job.resume();
    }
}

void CommandInterpreter::onJob(const QByteArray &type, const QByteArray &payload)
{
    const bool qr = type == "QR_PLT";
    if (qr && !m_qrAwaitingData) {
        log(QStringLiteral("QR job data without a scanned sheet ignored"));
        return;
    }
    if (payload.isEmpty()) {
        log(QStringLiteral("empty job ignored"));
        return;
    }
    // A QR job is reported under the code scanned, with the QR copy count.
    const QString fileName
        = qr ? m_ccmd.value(qrFileCode)
             : !m_faults->jobName.isEmpty() ? m_faults->jobName
                                            : QStringLiteral("job%1.plt").arg(++m_jobs);
    const int copies = qr ? m_qrCopies : m_copies;
    m_qrAwaitingData = false;
    log(QStringLiteral("job %1 started: %2 copies, %3 bytes")
            .arg(fileName, QString::number(copies), QString::number(payload.size())));
    emit jobStarted(copies, payload.size());
    m_job.start(fileName, copies);
}

void CommandInterpreter::act(int code, int value)
{
    switch (code) {
    case taskCommandCode:
        taskCommand(value);
        break;
    case jogXCode:
    case jogYCode: {
        const QString axis = code == jogXCode ? QStringLiteral("X") : QStringLiteral("Y");
        // Bit 15 gives the direction, the low bits the step.
        const QString motion = value == 0 ? QStringLiteral("stop")
            : (value & 0x8000)            ? QStringLiteral("+")
                                          : QStringLiteral("-");
        log(QStringLiteral("jog %1 %2").arg(axis, motion));
        break;
    }
    case setOriginCode:
        log(QStringLiteral("origin set"));
        break;
    case backToOriginCode:
        log(QStringLiteral("back to origin"));
        break;
    default:
        break;
    }
}

void CommandInterpreter::setJobTiming(int stepMs, int steps)
{
    m_stepMs = qMax(1, stepMs);
    m_steps = qMax(1, steps);
    m_job.setTiming(m_stepMs, m_steps);
}

QString CommandInterpreter::cmdValue(int code) const
{
    return m_cmd.value(code, QStringLiteral("0"));
}

void CommandInterpreter::setCmdValue(int code, const QString &value)
{
    m_cmd.insert(code, value);
}

QString CommandInterpreter::ccmdValue(int code) const
{
    return m_ccmd.value(code, QStringLiteral("0"));
}

void CommandInterpreter::setCcmdValue(int code, const QString &value)
{
    m_ccmd.insert(code, value);
}

void CommandInterpreter::setMachineInfo(const QStringList &fields)
{
    if (m_family == CommandFamily::Family437) {
        for (int i = 0; i < 4; ++i)
            m_ccmd.insert(identityCodes437[i], fields.value(i + 1));
        return;
    }
    for (int i = 0; i < m_info.size(); ++i)
        m_info[i] = fields.value(i);
}

} // namespace ZelSim
