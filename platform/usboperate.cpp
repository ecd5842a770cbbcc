// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usboperate_p.h"

#include "logging_p.h"

#include <QtCore/QPointer>
#include <QtCore/QtDebug>

#include <utility>

void UsbOperate::Private::postStatus(int status)
{
    const quint64 expected = generation;
    QMetaObject::invokeMethod(
        q,
        [this, expected, status] {
            if (expected != generation)
                return;
            if (status == Connected) {
                // A device that fails at once reports that instead, to receivers that may
                // delete the transport.
                QPointer<UsbOperate> guard(q);
                startReading();
                if (!guard || expected != generation)
                    return;
            }
            emit q->statusChanged(status);
        },
        Qt::QueuedConnection);
}

void UsbOperate::Private::lose(bool gone, const char *operation, const QString &reason)
{
    // Either way the host log says why the link ended.
    qCWarning(lcZelDevice, "UsbOperate::%s: %s: %s", operation, qPrintable(path),
              qPrintable(reason));
    close();
    emit q->statusChanged(gone ? Disconnected : Failed);
}

UsbOperate::UsbOperate(QObject *parent) : QObject(parent), d(new Private(this))
{ }

UsbOperate::~UsbOperate()
{
    delete d;
}

void UsbOperate::usbConnect(QString path, ConnectionMode mode, bool exclusive)
{
    d->close();
    const QString failure = d->open(path, mode, exclusive);
    if (failure.isEmpty()) {
        d->postStatus(Connected);
        return;
    }
    qCWarning(lcZelDevice, "UsbOperate::usbConnect: %s", qPrintable(failure));
    d->close();
    d->postStatus(Failed);
}

void UsbOperate::send(QString text)
{
    sendUtf8(text.toUtf8());
}

void UsbOperate::sendUtf8(QByteArray utf8)
{
    if (!d->isOpen() || d->mode == ReadOnly) {
        qCWarning(lcZelDevice, "UsbOperate::send: %s: not connected for writing",
                  qPrintable(d->path));
        return;
    }
    // Every frame is queued whole, however long: the host's job is never dropped here. It
    // leaves in slices from the event loop, so sending itself never blocks or writes.
    if (utf8.isEmpty())
        return;
    d->pendingBytes += utf8.size();
    d->pending.enqueue(std::move(utf8));
    d->startWriting();
}

qint64 UsbOperate::bytesToWrite() const
{
    return d->pendingBytes;
}

void UsbOperate::usbDisconnect()
{
    if (!d->isOpen())
        return;
    d->close();
    emit statusChanged(Disconnected);
}
