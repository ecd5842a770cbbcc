// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QTimer>

#include <vector>

class ZelDeviceProperty;

// Reads "FEED_SPEED" of a device linked to one of the FakeMachines every read period (10 ms
// unless given; the machines answer at the same period) and keeps, for each answer, how long
// it took from the machine's write until the device object had stored the value: the
// host-side reply latency. A read answer is stored without a signal, so the
// probe looks right after the device's own read slot, on the same readyRead.
class ReplyProbe : public QObject
{
    Q_OBJECT
public:
    struct Sample
    {
        quint32 writtenAt; // the machine's stamp (FakeMachines::replyStampNow)
        qint64 latencyNs;
    };

    explicit ReplyProbe(int readPeriodMs = 10) : m_readPeriodMs(readPeriodMs) { }

    // False when the device has no TCP socket or no "FEED_SPEED".
    bool attach(ZelCommonInterface *device);
    // Reads start after the given delay, so many probes need not fire together.
    void start(int delayMs);
    void stop() { m_reads.stop(); }

    const std::vector<Sample> &samples() const { return m_samples; }
    void clear() { m_samples.clear(); }

    int readPeriodMs() const { return m_readPeriodMs; }

private:
    void look();

    int m_readPeriodMs;
    ZelCommonInterface *m_device = nullptr;
    ZelDeviceProperty *m_record = nullptr;
    QByteArray m_read;
    QTimer m_reads;
    quint32 m_lastStamp = 0;
    std::vector<Sample> m_samples;
};

// The given quantile (0..1) of the latencies, in nanoseconds; 0 without samples.
double latencyQuantile(std::vector<ReplyProbe::Sample> samples, double quantile);
