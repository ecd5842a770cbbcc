// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>

// Builds one JSON work record from the property records and posts it through the cloud client. The
// id in device_cloud comes from a registration reply, so nothing is sent before one has brought
// it. The task, file and start-time records are required, while the two mode records are optional.
// The finished object goes to cloud_device_workrecord, which makes the request.
void ZelCommonInterface::device_task_record_to_cloud()
{
    // Only a registered device reports, and only a task that finished at least one copy of a
    // described file.
    if (!property_ptr("DEVICE_CLOUD"))
        return;
    if (device_cloud.value(QLatin1String("id")).toInt(-1) == -1)
        return;
    const ZelDeviceProperty *taskRecord = property_ptr("TASK");
    if (!taskRecord)
        return;
    const QJsonObject task = taskRecord->value().toJsonObject();
    // toInt yields its default for a missing, non-numeric or fractional value, so 1.5 copies end
    // here just as 0 does.
    if (task.value(QLatin1String("TaskCopies")).toInt(0) == 0)
        return;
    if (task.value(QLatin1String("Finished")).toInt(0) == 0)
        return;
    const ZelDeviceProperty *fileRecord = property_ptr("TASK_FILE_INFO");
    if (!fileRecord)
        return;
    const QJsonObject file = fileRecord->value().toJsonObject();
    if (file.value(QLatin1String("path_length")).toInt(0) == 0)
        return;
    const ZelDeviceProperty *startRecord = property_ptr("TASK_START_TIME");
    if (!startRecord)
        return;
    const QDateTime started = startRecord->value().toDateTime();

    const int height = file.value(QLatin1String("heigth")).toInt(0);
    const int width = file.value(QLatin1String("width")).toInt(0);
    const ZelDeviceProperty *taskMode = property_ptr("TASK_MODE");
    const ZelDeviceProperty *workMode = property_ptr("WORK_MODE");

    QJsonObject record;
    record.insert(
        QStringLiteral("end_time"),
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzzz")));
    // secsTo compares instants, so a start time in another time zone does no harm; an invalid
    // start time gives 0.
    record.insert(QStringLiteral("task_time"),
                  static_cast<qint32>(started.secsTo(QDateTime::currentDateTime())));
    record.insert(QStringLiteral("softwareType"), 3);
    record.insert(QStringLiteral("task_copies"), task.value(QLatin1String("TaskCopies")));
    record.insert(QStringLiteral("finish_copies"), task.value(QLatin1String("Finished")));
    record.insert(QStringLiteral("device"), device_cloud.value(QLatin1String("id")));
    // The area wraps like a 32-bit product instead of overflowing.
    record.insert(QStringLiteral("page_area"),
                  static_cast<qint32>(static_cast<quint32>(height) * static_cast<quint32>(width)));
    // Height comes first. For 70000 by 70000 this still reads "70000x70000", while page_area has
    // wrapped to 605032704.
    record.insert(QStringLiteral("page_size"), QStringLiteral("%1x%2").arg(height).arg(width));
    record.insert(QStringLiteral("path_length"), file.value(QLatin1String("path_length")).toInt());
    // A missing mode record is sent as 0, indistinguishable from a stored 0.
    record.insert(QStringLiteral("task_model"), taskMode ? taskMode->value().toInt() : 0);
    record.insert(QStringLiteral("work_model"), workMode ? workMode->value().toInt() : 0);
    cloud_device_workrecord(record);
}

void ZelCommonInterface::cloud_device_workrecord(QJsonObject object)
{
    // Without a client the record is dropped, not queued for later.
    if (!corvo_cloud)
        return;
    // No reply handler is passed, so a failed post is not repeated from here.
    corvo_cloud->customRequest(QStringLiteral("device_work_records"), QByteArrayLiteral("POST"),
                               object);
}
