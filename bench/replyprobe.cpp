// SPDX-License-Identifier: LGPL-3.0-or-later
#include "replyprobe.h"

#include "fakemachines.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtNetwork/QTcpSocket>

#include <algorithm>

// Sends a read command on a timer and measures the age of the stamp that comes back. attach()
// finds the record and socket and must succeed before start(), since it sets up the command and
// the timer.
bool ReplyProbe::attach(ZelCommonInterface *device)
{
    m_device = device;
    m_record = device->property_ptr("FEED_SPEED");
    auto *socket = device->findChild<QTcpSocket *>();
    if (!m_record || !socket)
        return false;
    m_read = m_record->get_cmd_bytes();
    // Connected after the device's own slot, so this runs once the frames are dispatched.
    connect(socket, &QTcpSocket::readyRead, this, &ReplyProbe::look);
    m_reads.setTimerType(Qt::PreciseTimer);
    m_reads.setInterval(m_readPeriodMs);
    connect(&m_reads, &QTimer::timeout, this, [this] { m_device->sendCMD(m_read); });
    return true;
}

void ReplyProbe::start(int delayMs)
{
    QTimer::singleShot(delayMs, Qt::PreciseTimer, &m_reads, [this] { m_reads.start(); });
}

void ReplyProbe::look()
{
    const quint32 stamp = m_record->value().toUInt();
    // readyRead may also fire for other data, so an unchanged stamp is not a new answer.
    if (stamp == m_lastStamp)
        return;
    m_lastStamp = stamp;
    // Unsigned subtraction survives the wrap: stamp 4294967000 read at 500 gives 796.
    const quint32 elapsed = FakeMachines::replyStampNow() - stamp;
    m_samples.push_back({stamp, qint64(elapsed)});
}

double latencyQuantile(std::vector<ReplyProbe::Sample> samples, double quantile)
{
    if (samples.empty())
        return 0;
    // With 200 samples, 0.5 picks index 100, and 1.0 is clamped from 200 to 199.
    const size_t index = std::min(samples.size() - 1, size_t(quantile * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + long(index), samples.end(),
                     [](const ReplyProbe::Sample &a, const ReplyProbe::Sample &b) {
                         return a.latencyNs < b.latencyNs;
                     });
    return double(samples[index].latencyNs);
}
