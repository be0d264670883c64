// Network facts the libraries above do not report. Safe from any thread.
#pragma once

#include <string>

#include "util/error.hpp"

namespace sv::platform {

// Opens and closes a TCP listener on host (a numeric IPv4 or IPv6
// address) and port, as a server would. Fails with "bind: REASON" (or the
// step that failed) and the system's errno; success says nothing about a
// later attempt.
Status TryListen(const std::string& host, int port);

// Readies a socket about to listen: SO_REUSEADDR, so a restart can listen
// again at once on the port of a run that just ended (never SO_REUSEPORT,
// which would let a second server share the port), and TCP_NODELAY, which
// the accepted connections inherit, so an answer written in two parts is
// not held back until the client acknowledges the first.
void PrepareListener(int fd);
// Listens again on a listening socket with a backlog wide enough for a
// burst of connections.
void WidenBacklog(int fd);

}  // namespace sv::platform
