// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usboperate_p.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QWinEventNotifier>
#include <QtCore/QtDebug>

#include <initguid.h>

#include <setupapi.h>

// The device interface class of the USB printer class driver (usbprint.sys).
DEFINE_GUID(ZelUsbPrintInterface, 0x28d78fad, 0x5a12, 0x11d1, 0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03,
            0xa8, 0xc2);

namespace {

// What one read asks for, and what one write hands the driver at most: a long job leaves in
// slices, each completing on the event loop.
constexpr DWORD ReadChunk = 64 * 1024;
constexpr int MaxWriteSlice = 256 * 1024;
// The printer class driver completes a read at once with nothing when the machine has nothing
// to say; the next read is asked for after this pause rather than in a tight loop.
constexpr int IdleReadPauseMs = 10;

QString systemMessage(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    return message;
}

// Errors that mean the device went away (unplugged, switched off) rather than a fault.
bool deviceGone(DWORD error)
{
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_HANDLE_EOF:
        return true;
    default:
        return false;
    }
}

// The device path to open for path: a device path (\\?\usb#vid_...) or a COM port as given,
// else the first present USB printer-class interface whose path contains path ("vid_1a86",
// "vid_1a86&pid_7584"), or an empty text.
QString devicePathFor(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\")))
        return path;
    if (path.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QLatin1String("\\\\.\\") + path;
    HDEVINFO set = ::SetupDiGetClassDevsW(&ZelUsbPrintInterface, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return QString();
    QString found;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD i = 0; found.isEmpty()
         && ::SetupDiEnumDeviceInterfaces(set, nullptr, &ZelUsbPrintInterface, i, &interfaceData);
         ++i) {
        DWORD size = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        QByteArray storage(int(size), '\0');
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr,
                                                nullptr))
            continue;
        const QString candidate = QString::fromWCharArray(detail->DevicePath);
        if (candidate.contains(path, Qt::CaseInsensitive))
            found = candidate;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
}

} // namespace

QString UsbOperate::Private::open(const QString &devicePath, ConnectionMode openMode,
                                  bool exclusive)
{
    path = devicePath;
    mode = openMode;
    const QString native = devicePathFor(devicePath);
    if (native.isEmpty())
        return QStringLiteral("cannot open %1: no USB printer-class device matches").arg(path);
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    handle = ::CreateFileW(
        reinterpret_cast<const wchar_t *>(native.utf16()),
        accessFor<DWORD>(mode, GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE), share,
        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return QStringLiteral("cannot open %1: %2").arg(path, systemMessage(::GetLastError()));
    if (::GetFileType(handle) != FILE_TYPE_CHAR && ::GetFileType(handle) != FILE_TYPE_UNKNOWN)
        return QStringLiteral("cannot use %1: not a device").arg(path);
    // A COM port (a CDC-ACM cutter) returns what has arrived instead of waiting for a full
    // buffer; the printer class driver ignores this.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    ::SetCommTimeouts(handle, &timeouts);

    readOp.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOp.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!readOp.hEvent || !writeOp.hEvent)
        return QStringLiteral("cannot watch %1: %2").arg(path, systemMessage(::GetLastError()));
    if (mode != WriteOnly) {
        readNotifier = new QWinEventNotifier(readOp.hEvent, q);
        readNotifier->setEnabled(false);
        QObject::connect(readNotifier, &QWinEventNotifier::activated, q, [this] { readDone(); });
    }
    if (mode != ReadOnly) {
        writeNotifier = new QWinEventNotifier(writeOp.hEvent, q);
        writeNotifier->setEnabled(false);
        QObject::connect(writeNotifier, &QWinEventNotifier::activated, q,
                         [this] { writeDone(); });
    }
    return QString();
}

void UsbOperate::Private::close()
{
    ++generation;
    if (handle != INVALID_HANDLE_VALUE) {
        // The driver may still use the buffers of an operation in flight: cancel it and wait
        // for it to end before they go.
        ::CancelIoEx(handle, nullptr);
        DWORD ignored = 0;
        if (reading)
            ::GetOverlappedResult(handle, &readOp, &ignored, TRUE);
        if (writing)
            ::GetOverlappedResult(handle, &writeOp, &ignored, TRUE);
        ::CloseHandle(handle);
    }
    handle = INVALID_HANDLE_VALUE;
    reading = false;
    writing = false;
    for (QWinEventNotifier *notifier : {readNotifier, writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier = nullptr;
    writeNotifier = nullptr;
    for (OVERLAPPED *op : {&readOp, &writeOp}) {
        if (op->hEvent)
            ::CloseHandle(op->hEvent);
        *op = OVERLAPPED{};
    }
    writeSlice.clear();
    pending.clear();
    headPos = 0;
    pendingBytes = 0;
}

bool UsbOperate::Private::isOpen() const
{
    return handle != INVALID_HANDLE_VALUE;
}

// One read and one write in flight at a time, each an overlapped operation whose event a
// QWinEventNotifier watches, so every completion is handled on the event loop.
void UsbOperate::Private::startReading()
{
    if (readNotifier)
        startRead();
}

void UsbOperate::Private::startWriting()
{
    // Started from the event loop, as on every other system: send() itself never writes, so a
    // failure is never reported from inside the caller's call.
    if (writing)
        return;
    const quint64 expected = generation;
    QMetaObject::invokeMethod(
        q,
        [this, expected] {
            if (expected == generation)
                startWrite();
        },
        Qt::QueuedConnection);
}

void UsbOperate::Private::startRead()
{
    if (handle == INVALID_HANDLE_VALUE || reading)
        return;
    readBuffer.resize(int(ReadChunk));
    ::ResetEvent(readOp.hEvent);
    readOp.Offset = 0;
    readOp.OffsetHigh = 0;
    if (!::ReadFile(handle, readBuffer.data(), ReadChunk, nullptr, &readOp)
        && ::GetLastError() != ERROR_IO_PENDING) {
        lose(::GetLastError(), "read");
        return;
    }
    reading = true;
    readNotifier->setEnabled(true);
}

void UsbOperate::Private::readDone()
{
    readNotifier->setEnabled(false);
    reading = false;
    DWORD count = 0;
    if (!::GetOverlappedResult(handle, &readOp, &count, FALSE)) {
        lose(::GetLastError(), "read");
        return;
    }
    const quint64 expected = generation;
    if (count == 0) {
        QTimer::singleShot(IdleReadPauseMs, q, [this, expected] {
            if (expected == generation)
                startRead();
        });
        return;
    }
    QPointer<UsbOperate> guard(q);
    emit q->readData(readBuffer.left(int(count)));
    // A receiver may have deleted the transport or connected it elsewhere meanwhile.
    if (guard && expected == generation)
        startRead();
}

void UsbOperate::Private::startWrite()
{
    if (handle == INVALID_HANDLE_VALUE || writing || pending.isEmpty())
        return;
    const QByteArray &head = pending.head();
    writeSlice = head.mid(headPos, qMin(head.size() - headPos, MaxWriteSlice));
    ::ResetEvent(writeOp.hEvent);
    writeOp.Offset = 0;
    writeOp.OffsetHigh = 0;
    if (!::WriteFile(handle, writeSlice.constData(), DWORD(writeSlice.size()), nullptr, &writeOp)
        && ::GetLastError() != ERROR_IO_PENDING) {
        lose(::GetLastError(), "send");
        return;
    }
    writing = true;
    writeNotifier->setEnabled(true);
}

void UsbOperate::Private::writeDone()
{
    writeNotifier->setEnabled(false);
    writing = false;
    DWORD count = 0;
    if (!::GetOverlappedResult(handle, &writeOp, &count, FALSE)) {
        lose(::GetLastError(), "send");
        return;
    }
    const QByteArray written = writeSlice.left(int(count));
    headPos += int(count);
    pendingBytes -= count;
    if (headPos == pending.head().size()) {
        pending.dequeue();
        headPos = 0;
    }
    const quint64 expected = generation;
    QPointer<UsbOperate> guard(q);
    if (count > 0)
        emit q->writeData(written);
    if (guard && expected == generation)
        startWrite();
}

void UsbOperate::Private::lose(DWORD error, const char *operation)
{
    lose(deviceGone(error), operation, systemMessage(error));
}

UsbOperate::Private::~Private()
{
    delete readNotifier;
    delete writeNotifier;
    readNotifier = nullptr;
    writeNotifier = nullptr;
    close();
}
