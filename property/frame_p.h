// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Cuts whole device frames off a receive buffer, as the machine sends them: frames are
// delimited by STX and ETX alone, whatever precedes the last STX before an ETX is dropped
// with its chunk, and the length field is never read. The reader works on a buffer it does
// not own, so bytes appended to it between two calls (a slot that spins the event loop while
// a frame is dispatched) are seen by the next call. It remembers how far it has read and how
// much of the unfinished tail it has already searched, so a long stream of small arrivals is
// scanned once.
class ZELDEVICE_EXPORT ZelFrameReader
{
public:
    // The replies of this machine are short (the longest, machine information and QR texts,
    // stay under 1 KiB). A longer frame is dropped before it is converted, and an unfinished
    // tail that could only complete into a longer one is dropped too, so the work and memory
    // of any input stay a small multiple of its size.
    static constexpr int MaxFrameBytes = 64 * 1024;

    // The next whole frame of buffer, STX through ETX, into line as UTF-8 up to its first
    // zero byte; false when no further frame is complete.
    bool nextFrame(const QByteArray &buffer, QString &line);

    // Removes from buffer what the calls to nextFrame went past, keeping only the unfinished
    // tail from its STX, and starts the next pass.
    void discardRead(QByteArray &buffer);

private:
    int scanStart(const QByteArray &buffer) const;

    // Where nextFrame goes on in this pass.
    int m_read = 0;
    // How many bytes at the start of the buffer an earlier pass searched: they hold no ETX
    // and start with the STX of the unfinished frame.
    int m_scanned = 0;
};
