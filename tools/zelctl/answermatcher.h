// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>

// Recognises, among the frames the machine sends, the answer to one command: a reply of the
// command's kind (CMD or CCMD) carrying its read or write code, and the status it carries.
class AnswerMatcher
{
public:
    void expect(ZelDeviceInterface::ZelDeviceCMDType type, int getCode, int setCode);
    void stop() { m_expecting = false; }
    bool isExpecting() const { return m_expecting; }

    // Looks at one whole frame; true when it is the awaited answer (the first one only).
    bool feed(const QByteArray &frame);
    bool isMatched() const { return m_matched; }
    int status() const { return m_status; }

private:
    ZelDeviceInterface::ZelDeviceCMDType m_type = ZelDeviceInterface::UnCMD;
    int m_getCode = 0;
    int m_setCode = 0;
    bool m_expecting = false;
    bool m_matched = false;
    int m_status = 0;
};
