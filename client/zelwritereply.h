// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldevicereply.h>

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

/// The reply to ZelDeviceClient::write(): every value is checked against its record's type
/// and its editor's range before anything is sent; then the keys are written in order, each
/// read back where the machine can be asked for it. The first key that does not end verified
/// or not verifiable ends the reply; the keys after it are not attempted. A reply that ends
/// early (time-out, the link's end, abort()) leaves no key Pending.
class ZELDEVICE_EXPORT ZelWriteReply : public ZelDeviceReply
{
    Q_OBJECT
public:
    /// What became of one key.
    enum Outcome {
        Pending, ///< not finished yet
        Verified, ///< taken, and read back equal
        NotVerifiable, ///< taken; no read-back exists (the protocol never answers its read)
        Different, ///< taken, but read back as another value (heldValue())
        Refused, ///< the machine answered with a non-zero status (status())
        NotAttempted, ///< not sent: an earlier key failed, or the request was refused before
        Unconfirmed ///< sent, but the reply ended before the machine confirmed it: no answer to
                    ///< the write or its read-back came in time, or the read-back held no value;
                    ///< the machine may hold the new value or the old one
    };
    Q_ENUM(Outcome)

    ~ZelWriteReply() override;

    /// The keys to write, in order.
    QStringList keys() const;
    /// What became of @p key.
    Outcome outcome(const QString &key) const;
    /// The device value the machine holds for @p key once read back (Verified, Different).
    QVariant heldValue(const QString &key) const;
    /// The status the machine refused @p key with (Refused); 0 otherwise.
    int status(const QString &key) const;

Q_SIGNALS:
    /// @p key has its outcome.
    void keyFinished(const QString &key, ZelWriteReply::Outcome outcome);

private:
    friend class ZelDeviceClient;
    friend class ZelDeviceClientPrivate;
    explicit ZelWriteReply(const QStringList &keys, QObject *parent);
    struct Entry
    {
        Outcome outcome = Pending;
        QVariant held;
        int status = 0;
    };
    QStringList m_keys;
    QHash<QString, Entry> m_entries;
};
