// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

class ZelDeviceClientPrivate;
class ZelDeviceReplyPrivate;

/// One request to the machine, as ZelDeviceClient returns it: it emits finished() exactly once,
/// when the machine has answered and the library has taken the answer into the records, or
/// when the request failed (time-out, link lost, refused). A request the client cannot send
/// still finishes, on the next pass of the event loop, so a slot connected right after the
/// call sees it.
///
/// The reply is a child of the client; delete it when done with it (deleteLater() from the
/// finished() slot is fine). Deleting an unfinished reply abandons the request.
class ZELDEVICE_EXPORT ZelDeviceReply : public QObject
{
    Q_OBJECT
public:
    /// Why a request did not succeed.
    enum Error {
        NoError, ///< the machine answered and took it
        TimeoutError, ///< no answer within ZelDeviceClient::replyTimeout()
        LinkError, ///< the link was down when asked, or went down before the answer
        RefusedError, ///< the machine answered with a non-zero status (machineStatus())
        DifferentValueError, ///< a write was taken, but the machine holds another value
        NotReadableError, ///< the machine's protocol never delivers the answer asked for
        InvalidRequestError, ///< unknown key, a value outside type or range; nothing was sent
        AbortedError ///< abort() was called
    };
    Q_ENUM(Error)

    ~ZelDeviceReply() override;

    /// Whether finished() has been emitted.
    bool isFinished() const;
    /// The outcome; NoError until finished, and after success.
    Error error() const;
    /// A sentence for the user saying what failed and why; empty on success.
    QString errorString() const;
    /// The status the machine refused with (RefusedError); 0 otherwise.
    int machineStatus() const;
    /// Abandons the request: it finishes at once with AbortedError.
    void abort();

Q_SIGNALS:
    /// The request ended, successfully or not.
    void finished();
    /// The request failed with @p error; emitted just before finished().
    void errorOccurred(ZelDeviceReply::Error error);

protected:
    /// For the client's reply kinds.
    explicit ZelDeviceReply(QObject *parent);

private:
    friend class ZelDeviceClient;
    friend class ZelDeviceClientPrivate;
    Q_DISABLE_COPY(ZelDeviceReply)
    QScopedPointer<ZelDeviceReplyPrivate> d;
};
