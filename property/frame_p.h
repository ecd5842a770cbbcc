// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The device frame, written and read in one place for everything that speaks it: the library,
// the simulated machine, the benchmarks and the tests. Value types that know bytes only, no
// device and no socket; not part of the installed SDK.

// Writes device frames: STX, the decimal length of the whole frame, ";", the body, ETX.
class ZELDEVICE_EXPORT ZelFrameWriter
{
public:
    // One frame around body ("CMD;GET138;"), built in body's own storage.
    static QByteArray frame(QByteArray body);
    // One frame of a type ("CMD") around payload ("GET138;"), built in the payload's storage:
    // a job of many megabytes is never copied into a second buffer.
    static QByteArray frame(const QByteArray &type, QByteArray payload);
    // The start of a frame of a type whose payload is payloadBytes long, up to the payload:
    // STX, the length, ";", type, ";". Empty, with a warning, for a frame too long to be one.
    // A frame made of it, the payload and end() is the frame frame(type, payload) builds.
    static QByteArray head(const QByteArray &type, qint64 payloadBytes);
    static char end();
    // The length a frame with a body of bodySize bytes declares: the smallest L with
    // L = digits(L) + bodySize + 3, so no frame is 10 or 100 bytes long.
    static qint64 frameLength(qint64 bodySize);

private:
    static QByteArray build(QByteArray bytes, const QByteArray &bodyStart);
    // The head of a frame around a body of bodySize bytes that begins with bodyStart.
    static QByteArray headOf(const QByteArray &bodyStart, qint64 bodySize);
};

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

    // A reader of frames up to maxFrameBytes (a machine reading a host's jobs takes larger
    // ones than a host reading replies).
    explicit ZelFrameReader(int maxFrameBytes = MaxFrameBytes) : m_maxFrameBytes(maxFrameBytes) { }

    // The next whole frame of buffer, STX through ETX, into line as UTF-8 up to its first
    // zero byte; false when no further frame is complete.
    bool nextFrame(const QByteArray &buffer, QString &line);
    // The same, the frame's bytes as they are.
    bool nextFrame(const QByteArray &buffer, QByteArray &frame);

    // Removes from buffer what the calls to nextFrame went past, keeping only the unfinished
    // tail from its STX, and starts the next pass. Returns how many bytes of an unfinished
    // frame too long to complete it dropped (0 almost always).
    int discardRead(QByteArray &buffer);

    // The body of a frame: what follows the length field's ";", without ETX ("CMD;GET138;"
    // of STX "16;CMD;GET138;" ETX). Empty when the frame has no ";" to end a length field.
    static QByteArray body(const QByteArray &frame);

private:
    int m_maxFrameBytes;
    // Where nextFrame goes on in this pass.
    int m_read = 0;
    // How many bytes at the start of the buffer an earlier pass searched: they hold no ETX
    // and start with the STX of the unfinished frame.
    int m_scanned = 0;
};
