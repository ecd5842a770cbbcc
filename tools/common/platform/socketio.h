// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QtGlobal>

#include <cstddef>
#include <string>

// Blocking calls on a connected socket that a server library accepted and hands over by its
// descriptor: what the simulator's REST server needs to serve one request per connection.
namespace ToolPlatform {

enum class SocketReady { Read, Write };
enum class SocketEnd { Local, Peer };

// Whether the socket became ready for what, or its peer hung up, within timeoutMs.
bool waitForSocket(qintptr socket, SocketReady what, int timeoutMs);
// As recv() and send(): the bytes moved, 0 once the peer ended, -1 on an error. A send to a
// peer that went away fails; it never raises a signal.
qint64 receiveFromSocket(qintptr socket, char *data, std::size_t size);
qint64 sendToSocket(qintptr socket, const char *data, std::size_t size);
// Shuts both directions down, then closes.
void closeSocket(qintptr socket);
// The numeric address and port of one end; empty and -1 when the system cannot say.
void socketAddress(qintptr socket, SocketEnd end, std::string &ip, int &port);

} // namespace ToolPlatform
