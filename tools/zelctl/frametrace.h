// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "tracesplitter.h"

#include <QtCore/QObject>

class DeviceRelay;

// --trace: every frame through the relay, both directions, one line each on stderr.
class FrameTrace : public QObject
{
    Q_OBJECT
public:
    explicit FrameTrace(DeviceRelay *relay);

private:
    void print(TraceSplitter &splitter, const QString &direction, const QByteArray &block);

    TraceSplitter m_sent;
    TraceSplitter m_received;
};
