// SPDX-License-Identifier: LGPL-3.0-or-later
#include "framewriter.h"

namespace ZelSim {

// Wraps a body in a device frame, searching upward for the length that also counts its own digits.
QByteArray packFrame(const QByteArray &body)
{
    const int fixed = body.size() + 3; // STX, ";" and ETX
    int length = fixed + 1;
    // A 96-byte body gives fixed 99: 100 and 101 are too short for 99 plus three digits, and 102
    // fits.
    while (length != fixed + QByteArray::number(length).size())
        ++length;
    QByteArray frame;
    frame.reserve(length);
    frame += '\x02';
    frame += QByteArray::number(length);
    frame += ';';
    frame += body;
    frame += '\x03';
    return frame;
}

} // namespace ZelSim
