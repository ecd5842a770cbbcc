// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usblink_p.h"

#include <ZelDevice/usboperate.h>

ZelUsbLink::~ZelUsbLink()
{
    delete m_transport;
}

UsbOperate *ZelUsbLink::createTransport()
{
    m_transport = new UsbOperate();
    return m_transport;
}

void ZelUsbLink::open(const QString &path)
{
    m_path = path;
    m_transport->usbConnect(path, UsbOperate::ReadWrite, false);
}

ZelLink::Event ZelUsbLink::eventFor(int status)
{
    switch (status) {
    case UsbOperate::Connected:
        return Up;
    case UsbOperate::Failed:
        return Failed;
    case UsbOperate::Disconnected:
        return Down;
    default:
        return NoEvent;
    }
}

void ZelUsbLink::takeDown()
{
    if (m_transport)
        m_transport->usbDisconnect();
}

void ZelUsbLink::releaseTransport(bool later)
{
    if (later && m_transport)
        m_transport->deleteLater();
    else
        delete m_transport;
    m_transport = nullptr;
}

qint64 ZelUsbLink::transportHolds() const
{
    return m_transport ? m_transport->bytesToWrite() : 0;
}

bool ZelUsbLink::writeNext(ZelOutbox &outbox)
{
    // With its length: a zero byte is a byte of the frame like any other, not the end of the
    // text.
    const QByteArray slice = outbox.take(true);
    m_transport->send(QString::fromUtf8(slice.constData(), slice.size()));
    // A transport not open for writing refuses with a warning; the rest of the frame and what
    // waits behind it would only repeat it.
    if (m_transport->bytesToWrite() == 0)
        outbox.clear();
    return true;
}
