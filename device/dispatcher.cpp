// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "dispatchtrace_p.h"
#include "registry_p.h"
#include "replycodes_p.h"
#include "taskrecord_p.h"
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonObject>

#include <cmath>
#include <limits>

// Reply lines, split on ";": piece 0 is STX with the length digits, piece 1 the frame type,
// then the reply items, and the last piece is what follows the final ";" (the ETX).
//   CMD  items: NAME<code>:<value>, one per code, e.g. STX "20;CMD;GET138:300;" ETX
//   CCMD item:  one comma list <code>,<status>,<values...>, e.g. STX "21;CCMD;16,0,3,4.5;" ETX
//               11 and 55 carry a QR code in their last field, 66 a task report.
// A line carries one parameter: every value goes to the first registered record of that kind
// whose get or set code is the reply code.

namespace {

// Percent arrives as a decimal number; only its whole part is kept. Out-of-range input from
// the wire gets a defined value instead of an undefined conversion.
int wholePercent(const QString &field)
{
    const double percent = std::trunc(field.toDouble());
    if (!std::isfinite(percent))
        return 0;
    if (percent >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (percent <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(percent);
}

// The fields of a task report (nine or more) as the task record holds them.
QJsonObject taskFields(const QStringList &fields)
{
    return {{QStringLiteral("Status"), fields.at(1).toInt()},
            {QStringLiteral("FileName"), fields.at(2)},
            {QStringLiteral("TaskCopies"), fields.at(3).toInt()},
            {QStringLiteral("Finished"), fields.at(4).toInt()},
            {QStringLiteral("Percent"), wholePercent(fields.at(5))}};
}

} // namespace

void ZelCommonInterface::decode_cmd(QString line)
{
    const QStringList pieces = line.split(QLatin1Char(';'));
    if (pieces.size() >= 3)
        dispatchReply(line, pieces);
}

void ZelCommonInterface::decode_cmd(QString item, QString &name, int &number, QString &value)
{
    // A reply item: an upper-case name, a code number, ":" and a value, as in "GET138:300".
    const QByteArray bytes = item.toLatin1();
    const int colon = bytes.lastIndexOf(':');
    value = QString::fromUtf8(bytes.mid(colon + 1));

    int nameEnd = 0;
    while (nameEnd < bytes.size() && bytes.at(nameEnd) >= 'A' && bytes.at(nameEnd) <= 'Z')
        ++nameEnd;
    name = QString::fromLatin1(bytes.constData(), nameEnd);

    const int numberEnd = colon < 0 ? bytes.size() : colon;
    bool ok = false;
    number = bytes.mid(nameEnd, numberEnd - nameEnd).toInt(&ok, 10);
    if (!ok)
        number = 0;
}

void ZelCommonInterface::dispatchReply(const QString &line, const QStringList &pieces)
{
    ZelDeviceCMDType kind;
    int code = 0;
    QStringList values;
    if (pieces.at(1) == QLatin1String("CMD")) {
        kind = CMD;
        for (int i = 2; i < pieces.size() - 1; ++i) {
            QString name;
            int number = 0;
            QString value;
            decode_cmd(pieces.at(i), name, number, value);
            if (i == 2)
                code = number;
            values.append(value);
        }
        ZelDispatchTrace::noteReply(kind, code, 0, false);
    } else if (pieces.at(1) == QLatin1String("CCMD")) {
        kind = CCMD;
        const QStringList fields = pieces.at(2).split(QLatin1Char(','));
        if (fields.isEmpty())
            return;
        code = fields.at(0).toInt();
        ZelDispatchTrace::noteReply(kind, code, fields.size() >= 2 ? fields.at(1).toInt() : 0,
                                    code == 66);
        if (code == 11 || code == 55) {
            report(Qrcode, fields.last());
            return;
        }
        if (code == 66) {
            // Followers of the link see every report, also the repeated ones: a machine that
            // repeats "working" is still working.
            if (fields.size() >= 9)
                ZelDispatchTrace::noteTask(taskFields(fields));
            // The machine repeats its last report until something changes.
            if (line == last_task_line)
                return;
            last_task_line = line;
            decode_task(pieces.at(2));
            return;
        }
        if (fields.size() < 2 || fields.at(1).toInt() != 0)
            return;
        values = fields.mid(2);
    } else {
        return;
    }

    if (values.isEmpty() || ZelReplyCodes::isTaskCommandCode(code))
        return;
    ZelDeviceProperty *record = firstRecordFor(kind, code);
    if (!record)
        return;
    // A record with a parameter list expects its value after the echoed entries, and a last
    // value of "0" is no answer.
    const QStringList param = record->param();
    if (!param.isEmpty()
        && (values.size() != param.size() + 1 || values.last() == QLatin1String("0")))
        return;
    record->set_decode(values);
}

void ZelCommonInterface::decode_task(QString item)
{
    // Task report: 66,<status>,<file name>,<copies>,<finished>,<percent>,... (nine fields).
    ZelDeviceProperty *task = property_ptr("TASK");
    if (!task) {
        task = new ZelDeviceProperty();
        task->init(QJsonObject(), tr("当前任务"), QStringLiteral(""), 0, 0, 0, UnCMD,
                   QStringList());
        ZelRegistry::registerProperty(this, "TASK", task);
    }
    const QStringList fields = item.split(QLatin1Char(','));
    if (fields.size() < 9)
        return;
    // Keys others wrote into the record stay.
    const QJsonObject object = ZelTask::updated(task->value().toJsonObject(), taskFields(fields));
    if (!setParameter("TASK", object))
        return;
    // Built before the host is told: a host that stops the task from its slot resets "TASK",
    // and the service must still get the report the host got.
    const QString runtime = runtimeMessage();
    if (!report(DevTasK, item))
        return;
    sendRuntimeMessage(runtime);
}
