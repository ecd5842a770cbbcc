// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "deviceobserver_p.h"
#include "keyindex_p.h"
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldevicereply.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>
#include <vector>

class ZelCommonInterface;
class ZelDeviceProperty;

// How the machine answered one command, as the reply dispatcher took it in.
struct ZelAnswer
{
    bool decoded = false; // values landed in the record asked about
    int status = 0; // the machine's status (a write's, or a read it refused)
};

class ZelDeviceReplyPrivate
{
public:
    bool finished = false;
    ZelDeviceReply::Error error = ZelDeviceReply::NoError;
    QString errorString;
    int machineStatus = 0;
    // Set while a request runs; abort() ends it.
    std::function<void()> abort;
};

class ZelDeviceClientPrivate : public ZelDeviceObserver
{
public:
    using AnswerHandler = std::function<void(const ZelAnswer &)>;

    ZelDeviceClientPrivate(ZelDeviceClient *q, ZelDeviceInterface *device);
    ~ZelDeviceClientPrivate() override;

    void frameReceived(const QString &line, const ZelDispatchTrace &trace) override;
    void linkFault(LinkFault fault, const QString &reason) override;

    void onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);
    void settleClose();
    void setState(ZelDeviceClient::State state, ZelDeviceClient::Error error = ZelDeviceClient::NoError,
                  const QString &text = QString());
    void leaveLink();
    bool startConnecting(const QString &where);

    // Answers are matched to commands in the order sent, per kind and code: the machine answers
    // in order, and the dispatcher says which code each answer carried.
    // The id the next expect() gives, for a handler that needs to know its own.
    quint64 nextExpectationId() const { return nextId; }
    quint64 expect(ZelDeviceProperty *record, bool read, AnswerHandler handler);
    void forget(quint64 id);

    ZelDeviceProperty *record(const QString &key) const;
    const ZelKeyIndex::Entry &keyEntry(const QString &key) const;

    // Ends reply with error (NoError: success), emitting its signals; later: on the next pass.
    static void finish(ZelDeviceReply *reply, ZelDeviceReply::Error error,
                       const QString &text = QString(), int status = 0);
    static void finishLater(ZelDeviceReply *reply, ZelDeviceReply::Error error,
                            const QString &text);
    // Runs the requests of reply: sent, timed and ended with the link.
    void startRead(ZelReadReply *reply);
    void startWrite(ZelWriteReply *reply, const QList<QPair<QString, QVariant>> &values);
    void startCommand(ZelDeviceReply *reply, const QString &key);
    void startMove(ZelDeviceReply *reply, int first, int second);
    QString linkDownText() const;
    // Gives key of reply its outcome and tells the host.
    static void settle(ZelWriteReply *reply, const QString &key, ZelWriteReply::Outcome outcome,
                       const QVariant &held = {}, int status = 0);

    ZelDeviceClient *q;
    QPointer<ZelDeviceInterface> device;
    QPointer<ZelCommonInterface> common;
    ZelDeviceClient::State state = ZelDeviceClient::UnconnectedState;
    ZelDeviceClient::Error error = ZelDeviceClient::NoError;
    QString errorString;
    bool disconnecting = false;
    bool closePending = false;
    bool faultPending = false;
    LinkFault fault = OtherFault;
    QString faultReason;
    QString where;
    int replyTimeout = 5000;
    QJsonObject lastTask;
    // Owned by the device object: gone with it.
    QPointer<ZelKeyIndex> keyIndex;

    struct Expectation
    {
        quint64 id;
        ZelDeviceInterface::ZelDeviceCMDType kind;
        int code;
        ZelDeviceProperty *record;
        AnswerHandler handler;
    };
    // A vector: an expectation is made and dropped per command, and a list would hold each
    // in an allocation of its own.
    std::vector<Expectation> expected;
    quint64 nextId = 1;
};
