// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceclient_p.h"

#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

// Holds the state of requests to the machine and hands it out; the results are filled in by
// ZelDeviceClientPrivate, a friend of these classes. Only abort() acts: it lets a running request
// end itself through its stored handler, or finishes the reply directly when none is set.
ZelDeviceReply::ZelDeviceReply(QObject *parent) : QObject(parent), d(new ZelDeviceReplyPrivate)
{ }

ZelDeviceReply::~ZelDeviceReply() = default;

bool ZelDeviceReply::isFinished() const
{
    return d->finished;
}

ZelDeviceReply::Error ZelDeviceReply::error() const
{
    return d->error;
}

QString ZelDeviceReply::errorString() const
{
    return d->errorString;
}

int ZelDeviceReply::machineStatus() const
{
    return d->machineStatus;
}

void ZelDeviceReply::abort()
{
    if (d->finished)
        return;
    if (d->abort) {
        // Called through a copy, so the function object stays alive even if the handler clears
        // d->abort or the reply is deleted meanwhile.
        const std::function<void()> abort = d->abort;
        abort();
        return;
    }
    ZelDeviceClientPrivate::finish(this, AbortedError, QStringLiteral("aborted"));
}

ZelReadReply::ZelReadReply(const QStringList &keys, QObject *parent)
    : ZelDeviceReply(parent), m_keys(keys)
{ }

ZelReadReply::~ZelReadReply() = default;

QStringList ZelReadReply::keys() const
{
    return m_keys;
}

QVariant ZelReadReply::value(const QString &key) const
{
    return m_values.value(key);
}

QVariantMap ZelReadReply::values() const
{
    return m_values;
}

ZelWriteReply::ZelWriteReply(const QStringList &keys, QObject *parent)
    : ZelDeviceReply(parent), m_keys(keys)
{
    // Each key starts out Pending. The getters below return the same defaults for a key that was
    // not asked for: Pending, an invalid value and status 0.
    for (const QString &key : keys)
        m_entries.insert(key, Entry());
}

ZelWriteReply::~ZelWriteReply() = default;

QStringList ZelWriteReply::keys() const
{
    return m_keys;
}

ZelWriteReply::Outcome ZelWriteReply::outcome(const QString &key) const
{
    return m_entries.value(key).outcome;
}

QVariant ZelWriteReply::heldValue(const QString &key) const
{
    return m_entries.value(key).held;
}

int ZelWriteReply::status(const QString &key) const
{
    return m_entries.value(key).status;
}
