// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "decodedvalues_p.h"
#include "dispatchtrace_p.h"
#include "registry_p.h"
#include "replycodes_p.h"
#include "replyitem_p.h"
#include "taskrecord_p.h"
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreplyline.h>

#include <QtCore/QJsonObject>
#include <QtCore/QVarLengthArray>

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
int wholePercent(QStringView field)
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

// The fields of a task report (nine or more) as the task record holds them; field(i) gives
// field i of the report's comma list.
template<typename Field> QJsonObject taskFields(Field field)
{
    return {{QStringLiteral("Status"), field(1).toInt()},
            {QStringLiteral("FileName"), field(2).toString()},
            {QStringLiteral("TaskCopies"), field(3).toInt()},
            {QStringLiteral("Finished"), field(4).toInt()},
            {QStringLiteral("Percent"), wholePercent(field(5))}};
}

} // namespace

void ZelCommonInterface::decode_cmd(QString line)
{
    const ZelReplyLine reply(line);
    if (reply.isReply())
        dispatchReply(reply);
}

void ZelCommonInterface::decode_cmd(QString item, QString &name, int &number, QString &value)
{
    const ZelReplyItem split(item);
    name = split.name().toString();
    number = split.number();
    value = split.value();
}

void ZelCommonInterface::dispatchReply(const ZelReplyLine &reply)
{
    if (!reply.isReply())
        return;
    // The values are taken out of the line only once a record is found to take them.
    ZelDeviceCMDType kind;
    int code = 0;
    int firstValue = 0;
    int valueCount = 0;
    const QStringView type = reply.piece(1);
    if (type == QLatin1String("CMD")) {
        kind = CMD;
        // Pieces 2 to count - 2 are the items, one value each.
        firstValue = 2;
        valueCount = reply.pieceCount() - 3;
        if (valueCount > 0)
            code = ZelReplyItem(reply.piece(2)).number();
        ZelDispatchTrace::noteReply(kind, code, 0, false);
    } else if (type == QLatin1String("CCMD")) {
        kind = CCMD;
        const int fields = reply.fieldCount();
        code = reply.fieldNumber(0);
        const int status = fields >= 2 ? reply.fieldNumber(1) : 0;
        ZelDispatchTrace::noteReply(kind, code, status, code == 66);
        if (code == 11 || code == 55) {
            report(Qrcode, reply.field(fields - 1).toString());
            return;
        }
        if (code == 66) {
            // Followers of the link see every report, also the repeated ones: a machine that
            // repeats "working" is still working.
            if (fields >= 9)
                ZelDispatchTrace::noteTask(taskFields([&](int i) { return reply.field(i); }));
            // The machine repeats its last report until something changes.
            if (reply.line() == last_task_line)
                return;
            last_task_line = reply.line();
            decode_task(reply.piece(2).toString());
            return;
        }
        if (fields < 2 || status != 0)
            return;
        firstValue = 2;
        valueCount = fields - 2;
    } else {
        return;
    }

    if (valueCount <= 0 || ZelReplyCodes::isTaskCommandCode(code))
        return;
    ZelDeviceProperty *record = firstRecordFor(kind, code);
    if (!record)
        return;
    const auto value = [&](int i) {
        return kind == CMD ? ZelReplyItem(reply.piece(firstValue + i)).value()
                           : reply.field(firstValue + i).toString();
    };
    // A record with a parameter list expects its value after the echoed entries, and a last
    // value of "0" is no answer.
    const QStringList param = record->param();
    if (!param.isEmpty()
        && (valueCount != param.size() + 1 || value(valueCount - 1) == QLatin1String("0")))
        return;
    // Only the values the record reads are taken out of the line: a reply of thousands of
    // items costs no more than one that carries what the record takes.
    const int taken = valueCount > 2 ? qMin(valueCount, zelDecodedValueCount(*record)) : valueCount;
    QStringList values;
    values.reserve(taken);
    for (int i = 0; i < taken; ++i)
        values.append(value(i));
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
    // A report has nine fields or more, of which the first six are read: the rest of a long
    // one is not cut.
    QVarLengthArray<QStringView, 9> fields;
    const QStringView text(item);
    for (qsizetype from = 0; fields.size() < 9;) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        fields.append(comma < 0 ? text.mid(from) : text.mid(from, comma - from));
        if (comma < 0)
            break;
        from = comma + 1;
    }
    if (fields.size() < 9)
        return;
    // Keys others wrote into the record stay.
    const QJsonObject object = ZelTask::updated(task->value().toJsonObject(),
                                                taskFields([&](int i) { return fields.at(i); }));
    if (!setParameter("TASK", object))
        return;
    // Built before the host is told: a host that stops the task from its slot resets "TASK",
    // and the service must still get the report the host got. Without a live channel nobody
    // gets it.
    const QString runtime = web_socket ? runtimeMessage() : QString();
    if (!report(DevTasK, item))
        return;
    sendRuntimeMessage(runtime);
}
