// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <httplib.h>

namespace ZelSim {

// The cloud half's HTTP adapter: an httplib server that serves one request per connection,
// so a handler can leave its client without an answer; every answer says
// "Connection: close". Handlers run on the server's threads.
class RestServer : public httplib::Server
{
public:
    // Called by a handler: the client sees its connection close without a byte of reply.
    static void leaveWithoutAnswer();
    // True while the request of this thread is to be left without an answer.
    static bool answerLeft();

private:
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace ZelSim
