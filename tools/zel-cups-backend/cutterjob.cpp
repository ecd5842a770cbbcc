// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cutterjob.h"

#include "backendexit.h"
#include "cupsstatus.h"

#include <interruptwatcher.h>
#include <pltfile.h>

#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace {

constexpr int ConnectTimeoutMs = 15000;
// A machine that is cutting reports its progress every few hundred milliseconds.
constexpr int ReportGapMs = 60000;
constexpr int StopTimeoutMs = 5000;

QString copiesText(int copies)
{
    return copies == 1 ? CutterJob::tr("1 copy") : CutterJob::tr("%1 copies").arg(copies);
}

} // namespace

CutterJob::CutterJob(const DeviceAddress &address, InterruptWatcher *interrupt, QObject *parent)
    : QObject(parent), m_address(address), m_interrupt(interrupt)
{ }

CutterJob::~CutterJob() = default;

int CutterJob::run(const QString &pluginPath, const PltFile &job, int copies)
{
    QString error;
    m_device.reset(m_plugin.createDevice(pluginPath, &error));
    if (!m_device) {
        CupsStatus::error(error);
        return BackendExit::Stop;
    }
    connect(m_device.data(), &ZelDeviceInterface::message, this,
            [this](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                if (kind == ZelDeviceInterface::DevTasK) {
                    ++m_reports;
                    return;
                }
                if (kind != ZelDeviceInterface::DevStatus)
                    return;
                if (text.endsWith(QLatin1String(" CONNECTED."))) {
                    m_linkUp = true;
                } else if (text.contains(QLatin1String("DISCONNECTED"))
                           || text.contains(QLatin1String("ERROR"))
                           || text.contains(QLatin1String("TIMEOUT"))) {
                    m_linkLost = m_linkUp;
                    m_linkUp = false;
                }
            });
    const int linked = link();
    if (linked != BackendExit::Ok)
        return linked;
    return cut(job, copies);
}

int CutterJob::link()
{
    const QString where = m_address.usb
        ? m_address.target
        : QStringLiteral("%1:%2").arg(m_address.target).arg(m_address.port);
    CupsStatus::addReason(CupsStatus::Reason::Connecting);
    CupsStatus::info(tr("Connecting to the cutter at %1").arg(where));
    if (m_address.usb) {
        m_device->setUSBPath(m_address.target);
    } else {
        setValue("TCP_PORT", m_address.port);
        m_device->setIPAddress(m_address.target);
    }
    const bool started = m_device->connectDevice();
    const bool up = started && waitFor([this] { return m_linkUp; }, ConnectTimeoutMs);
    CupsStatus::removeReason(CupsStatus::Reason::Connecting);
    if (m_interrupt && m_interrupt->isInterrupted())
        return BackendExit::Ok;
    if (!up) {
        CupsStatus::addReason(CupsStatus::Reason::Offline);
        CupsStatus::info(tr("The cutter at %1 cannot be reached; the job waits for it").arg(where));
        return BackendExit::Retry;
    }
    CupsStatus::info(tr("Connected to the cutter at %1").arg(where));
    return BackendExit::Ok;
}

int CutterJob::cut(const PltFile &job, int copies)
{
    setValue("TASK_FILE_INFO", job.fileInfo());
    setValue("TASK_MODE", 0);
    setValue("TASK_COPIES", copies);
    m_device->setPlt(job.text);
    m_device->startTask();
    CupsStatus::info(tr("Cutting %1, %2").arg(job.name, copiesText(copies)));
    CupsStatus::progress(0);

    int finished = 0;
    bool paused = false;
    int result = BackendExit::Ok;
    forever {
        const int seen = m_reports;
        if (!waitFor([&] { return m_reports != seen; }, ReportGapMs)) {
            if (m_interrupt && m_interrupt->isInterrupted()) {
                CupsStatus::info(tr("Cancelled: stopping the job on the cutter"));
                stopOnMachine();
                result = BackendExit::Ok;
            } else {
                // The machine may still be cutting it: held, not cut again unasked.
                CupsStatus::addReason(m_linkLost ? CupsStatus::Reason::Offline
                                                 : CupsStatus::Reason::Silent);
                CupsStatus::error(m_linkLost
                                      ? tr("The link to the cutter was lost while it cut %1; the job is held")
                                            .arg(job.name)
                                      : tr("The cutter stopped reporting while it cut %1; the job is held")
                                            .arg(job.name));
                result = BackendExit::Hold;
            }
            break;
        }
        const QJsonObject report = task();
        const int status = report.value(QLatin1String("Status")).toInt();
        const int total = report.value(QLatin1String("TaskCopies")).toInt();
        if (total != copies)
            continue; // not this job's report
        const int done = report.value(QLatin1String("Finished")).toInt();
        CupsStatus::progress(report.value(QLatin1String("Percent")).toInt());
        while (finished < qMin(done, copies))
            CupsStatus::copyDone(++finished);
        const bool nowPaused = status == ZelDeviceInterface::Pause;
        if (nowPaused != paused) {
            paused = nowPaused;
            if (paused) {
                CupsStatus::addReason(CupsStatus::Reason::Paused);
                CupsStatus::info(tr("The cutter is paused"));
            } else {
                CupsStatus::removeReason(CupsStatus::Reason::Paused);
                CupsStatus::info(tr("Cutting %1").arg(job.name));
            }
        }
        if (finished >= copies)
            break;
        if (status == ZelDeviceInterface::Idle) {
            // Someone ended it at the machine: the job is over, not to be cut again.
            CupsStatus::error(tr("The cutter ended %1 after %2 of %3 copies")
                                  .arg(job.name)
                                  .arg(finished)
                                  .arg(copies));
            result = BackendExit::Cancel;
            break;
        }
    }
    if (paused)
        CupsStatus::removeReason(CupsStatus::Reason::Paused);
    m_device->stopTask();
    if (result == BackendExit::Ok && finished >= copies)
        CupsStatus::info(tr("%1 cut, %2").arg(job.name, copiesText(copies)));
    return result;
}

void CutterJob::stopOnMachine()
{
    ZelDeviceProperty *stop = m_device->property_ptr("TASK_STOP");
    if (!stop || !m_linkUp)
        return;
    m_device->sendCMD(stop->set_cmd_bytes());
    // The machine answers the stop with the job's last report.
    const int seen = m_reports;
    waitFor([&] { return m_reports != seen; }, StopTimeoutMs);
}

QJsonObject CutterJob::task() const
{
    ZelDeviceProperty *record = m_device->property_ptr("TASK");
    return record ? record->value().toJsonObject() : QJsonObject();
}

void CutterJob::setValue(const char *key, const QVariant &value)
{
    if (ZelDeviceProperty *record = m_device->property_ptr(key))
        record->setValue(value);
}

bool CutterJob::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || m_linkLost || (m_interrupt && m_interrupt->isInterrupted()))
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);
    loop.exec();
    return done();
}
