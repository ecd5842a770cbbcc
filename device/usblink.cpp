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
    const bool utf8 = outbox.headIsUtf8();
    // A transport not open for writing refuses with a warning; the rest of the frame and what
    // waits behind it would only repeat it.
    if (!hand(outbox.take(true), utf8))
        outbox.clear();
    return true;
}

bool ZelUsbLink::writeWhole(const QByteArray &frame)
{
    hand(frame, false);
    return true;
}

bool ZelUsbLink::hand(QByteArray bytes, bool utf8)
{
    // The transport carries text: bytes that are not UTF-8 leave as the text they decode to.
    // ASCII, and a text frame's parts in a UTF-8 locale, are that text's bytes already. A zero
    // byte is a byte of the frame like any other, not the end of the text.
    if (!utf8 && !ZelPlatform::allAscii(bytes.constData(), std::size_t(bytes.size())))
        bytes = QString::fromUtf8(bytes.constData(), bytes.size()).toUtf8();
    m_transport->sendUtf8(std::move(bytes));
    return m_transport->bytesToWrite() != 0;
}
