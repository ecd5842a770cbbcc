// SPDX-License-Identifier: LGPL-3.0-or-later
#include "answermatcher.h"

#include <QtCore/QList>

void AnswerMatcher::expect(ZelDeviceInterface::ZelDeviceCMDType type, int getCode, int setCode)
{
    m_type = type;
    m_getCode = getCode;
    m_setCode = setCode;
    m_expecting = true;
    m_matched = false;
    m_status = 0;
}

bool AnswerMatcher::feed(const QByteArray &frame)
{
    if (!m_expecting || m_matched)
        return false;
    // Reply layout: STX length ";" type ";" items ";" ETX. CMD items are NAMEcode:value;
    // a CCMD item is a comma list: code, then a status or a value.
    const QList<QByteArray> pieces = frame.split(';');
    if (pieces.size() < 3)
        return false;
    int code = -1;
    int status = 0;
    if (pieces.at(1) == "CMD" && m_type == ZelDeviceInterface::CMD) {
        // NAMEcode:value: the code runs from the end of the upper-case name to the last ":".
        const QByteArray &item = pieces.at(2);
        int nameEnd = 0;
        while (nameEnd < item.size() && item.at(nameEnd) >= 'A' && item.at(nameEnd) <= 'Z')
            ++nameEnd;
        const int colon = item.lastIndexOf(':');
        code = item.mid(nameEnd, (colon < 0 ? item.size() : colon) - nameEnd).toInt();
    } else if (pieces.at(1) == "CCMD" && m_type == ZelDeviceInterface::CCMD) {
        const QList<QByteArray> fields = pieces.at(2).split(',');
        code = fields.at(0).toInt();
        if (fields.size() >= 3 || (fields.size() == 2 && code != m_getCode))
            status = fields.at(1).toInt();
    } else {
        return false;
    }
    if (code <= 0 || (code != m_getCode && code != m_setCode))
        return false;
    m_matched = true;
    m_status = status;
    return true;
}
