// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QtGlobal>

#include <functional>

class QNetworkAccessManager;
class QObject;

namespace ZelTestHooks {

// For tests and fuzzers only: every CorvoCloud made while this lives gets its network access
// from the factory (a fake of the service, replies made up in the process, no socket in
// between); clients made before or after use Qt's own. The factory's object is the client's
// child.
class ZELDEVICE_EXPORT CloudNetworkAccess
{
public:
    using Factory = std::function<QNetworkAccessManager *(QObject *parent)>;
    explicit CloudNetworkAccess(Factory factory);
    ~CloudNetworkAccess();

private:
    Q_DISABLE_COPY(CloudNetworkAccess)
    Factory m_previous;
};

} // namespace ZelTestHooks
