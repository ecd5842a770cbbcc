// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usblink_p.h"

#include <ZelDevice/usboperate.h>

#include <QtCore/QString>

#include <cstring>
#include <utility>

namespace {

// Eight bytes at a time: every slice of a job on USB is read once more for this.
bool allAscii(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    quint64 seen = 0;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 eight;
        std::memcpy(&eight, data + i, sizeof eight);
        seen |= eight;
    }
    for (; i < size; ++i)
        seen |= uchar(data[i]);
    return (seen & Q_UINT64_C(0x8080808080808080)) == 0;
}

} // namespace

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
    if (!utf8 && !allAscii(slice))
        slice = QString::fromUtf8(slice.constData(), slice.size()).toUtf8();
    m_transport->sendUtf8(std::move(slice));
    // A transport not open for writing refuses with a warning; the rest of the frame and what
    // waits behind it would only repeat it.
    if (m_transport->bytesToWrite() == 0)
        outbox.clear();
    return true;
}
