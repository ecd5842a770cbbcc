// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usblink_p.h"

#include "asciiscan_p.h"

#include <ZelDevice/usboperate.h>

#include <QtCore/QString>

#include <utility>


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
    // The transport carries text: bytes that are not UTF-8 leave as the text they decode to.
    // ASCII, and a text frame's parts in a UTF-8 locale, are that text's bytes already. A zero
    // byte is a byte of the frame like any other, not the end of the text.
    const bool utf8 = outbox.headIsUtf8();
    QByteArray slice = outbox.take(true);
    if (!utf8 && !ZelPlatform::allAscii(slice.constData(), std::size_t(slice.size())))
        slice = QString::fromUtf8(slice.constData(), slice.size()).toUtf8();
    m_transport->sendUtf8(std::move(slice));
    // A transport not open for writing refuses with a warning; the rest of the frame and what
    // waits behind it would only repeat it.
    if (m_transport->bytesToWrite() == 0)
        outbox.clear();
    return true;
}
