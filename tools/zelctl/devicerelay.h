// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>

// A relay between the device object and the machine: zelctl sees every byte in both directions
// (for --trace, and to know when the machine has answered) while the device object talks over
// its own transport exactly as it would to the machine itself. One subclass per transport.
class DeviceRelay : public QObject
{
    Q_OBJECT
public:
    // Machine bytes kept while no frame ends: enough for any reply, bounded against a machine
    // that streams garbage.
    static constexpr int MaxHeldBytes = 1024 * 1024;

    explicit DeviceRelay(QObject *parent = nullptr) : QObject(parent) { }

    // Bytes of the device object passed on towards the machine so far, and those of them that
    // have not left for the machine yet.
    qint64 forwardedToMachine() const { return m_forwarded; }
    virtual qint64 pendingToMachine() const = 0;

signals:
    void toMachine(const QByteArray &block);
    void toDevice(const QByteArray &block);
    // Every complete frame (STX through ETX) the machine sent, once it has been handed to the
    // device object's transport.
    void frameToDevice(const QByteArray &frame);
    // The link is gone; reason says why, for the user.
    void closed(const QString &reason);

protected:
    // Bookkeeping of a block taken from the device object.
    void takenFromDevice(const QByteArray &block);
    // Bookkeeping of a block handed to the device object: traced, cut into frames.
    void handedToDevice(const QByteArray &block);

private:
    QByteArray m_frames;
    qint64 m_forwarded = 0;
};
