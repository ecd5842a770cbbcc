// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeltextframe.h>

#include "frame_p.h"

#include <utility>

ZelTextFrame::ZelTextFrame(QByteArray type, QString text)
    : m_type(std::move(type)), m_text(std::move(text))
{ }

QByteArray ZelTextFrame::bytes() const
{
    // Each call converts the whole text again, into the system's local 8-bit encoding; nothing is
    // cached.
    return ZelFrameWriter::frame(m_type, m_text.toLocal8Bit());
}
