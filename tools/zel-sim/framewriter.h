// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>

namespace ZelSim {

// One device frame around body ("CMD;GET138:300;"): STX, the decimal length of the whole
// frame, ";", the body and ETX. The length counts itself, so it is the smallest L with
// L = digits(L) + body size + 3.
QByteArray packFrame(const QByteArray &body);

} // namespace ZelSim
