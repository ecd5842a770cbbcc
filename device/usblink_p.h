// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "link_p.h"

#include <QtCore/QString>

class UsbOperate;

// The USB link: the USB transport, created with no parent and owned here.
class ZELDEVICE_EXPORT ZelUsbLink final : public ZelLink
{
public:
    ~ZelUsbLink() override;

    QString name() const override { return QStringLiteral("USB"); }
    bool hasTransport() const override { return m_transport; }
    void takeDown() override;
    void releaseTransport(bool later) override;
    QString peer() const override { return m_path; }
    QString errorString() const override { return QString(); }
    bool reportsOwnLoss() override { return true; }

    // Creates the transport, with no parent; the device object wires its signals.
    UsbOperate *createTransport();
    UsbOperate *transport() const { return m_transport; }
    void open(const QString &path);
    // What a status code of the transport does to the link state.
    static Event eventFor(int status);

protected:
    qint64 transportHolds() const override;
    bool writeNext(ZelOutbox &outbox) override;
    bool writeWhole(const QByteArray &frame) override;

private:
    // Hands the transport bytes, UTF-8 as they stand or not; false when it refused them.
    bool hand(QByteArray bytes, bool utf8);

    UsbOperate *m_transport = nullptr;
    QString m_path;
};
