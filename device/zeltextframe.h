// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

/// A device frame whose payload is text, such as a job's PLT text, kept as that text until it
/// leaves: the device object frames it and converts it to bytes a part at a time as the machine
/// takes them, so a job of many megabytes is never converted or copied in one go. startTask()
/// hands the job to ZelCommonInterface::sendCMD() in this form.
class ZELDEVICE_EXPORT ZelTextFrame
{
public:
    /// A frame of @p type ("PLT") around @p text; the text is shared, not copied.
    ZelTextFrame(QByteArray type, QString text);

    /// The frame type, as given.
    QByteArray type() const { return m_type; }
    /// The text the frame carries, shared with the one given.
    QString text() const { return m_text; }
    /// The whole frame, built now: the bytes ZelDeviceProperty::set_cmd_bytes() gives for a
    /// record of this type holding this text. Empty, with a warning, for a text too long to be
    /// one frame.
    QByteArray bytes() const;

private:
    QByteArray m_type;
    QString m_text;
};
