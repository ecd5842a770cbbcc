// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QtGlobal>

// Settings for tests only; the product keeps its fixed values.
namespace ZelTestHooks {

// The delay before a cloud lookup without an HTTP answer is sent again, for every device object
// of the process, while this lives (the product waits 10 000 ms). Tests shorten it so they need
// not wait; the earlier delay returns when it goes.
class ZELDEVICE_EXPORT LookupRetryDelay
{
public:
    explicit LookupRetryDelay(int msec);
    ~LookupRetryDelay();
    void set(int msec);

private:
    Q_DISABLE_COPY(LookupRetryDelay)
    int m_previous;
};

} // namespace ZelTestHooks
