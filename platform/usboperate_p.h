// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/usboperate.h>

#include <QtCore/QByteArray>
#include <QtCore/QQueue>
#include <QtCore/QString>

#ifdef Q_OS_WIN
#include <windows.h>
class QWinEventNotifier;
#else
class QSocketNotifier;
#endif

// The USB transport's state. What every system shares (the queue of frames, the status posted
// on the event loop) is in usboperate.cpp; opening, watching and closing the device is the
// system's own half: usboperate_unix.cpp (a character device) or usboperate_win.cpp (the USB
// printer-class driver or a COM port, with overlapped I/O).
class UsbOperate::Private
{
public:
    explicit Private(UsbOperate *q) : q(q) { }
    // Closes the device; no signal follows.
    ~Private();

    // The system's half. open() returns an empty text on success, else the reason.
    QString open(const QString &path, ConnectionMode mode, bool exclusive);
    // Closes the device and drops what is queued; bumps the generation.
    void close();
    bool isOpen() const;
    // The link is up: start taking bytes from the device.
    void startReading();
    // Frames wait: have them written from the event loop.
    void startWriting();

    // The system's value for mode, given its values for reading, writing and both.
    template<typename Access>
    static Access accessFor(ConnectionMode mode, Access read, Access write, Access both)
    {
        return mode == ReadOnly ? read : mode == WriteOnly ? write : both;
    }

    // Posts a status for the current generation to the event loop.
    void postStatus(int status);
    // The device failed (or, when gone, went away): says why, closes, and reports it.
    void lose(bool gone, const char *operation, const QString &reason);

    UsbOperate *q;
    ConnectionMode mode = ReadWrite;
    QString path;
    // Frames handed to send() and not yet written, kept as they came so that queueing copies
    // nothing; headPos marks what of the first has gone out.
    QQueue<QByteArray> pending;
    int headPos = 0;
    qint64 pendingBytes = 0;
    // Bumped on every open and close, so an outcome queued for an older device is dropped.
    quint64 generation = 0;

#ifdef Q_OS_WIN
    void startRead();
    void readDone();
    void startWrite();
    void writeDone();
    void lose(DWORD error, const char *operation);

    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED readOp{};
    OVERLAPPED writeOp{};
    QWinEventNotifier *readNotifier = nullptr;
    QWinEventNotifier *writeNotifier = nullptr;
    bool reading = false;
    bool writing = false;
    QByteArray readBuffer;
    // The slice the driver is writing now; it must live until the write completes.
    QByteArray writeSlice;
#else
    void onReadable();
    void flush();
    void lose(int error, const char *operation);

    int fd = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
#endif
};
