// One connected or listening socket, by its descriptor: waiting for it,
// reading and writing what is ready, and the addresses at its two ends.
// Nothing here owns the descriptor. Safe from any thread; a descriptor
// must not be closed while another thread still uses it (shut it down to
// wake that thread instead).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace sv::platform {

enum class Ready { kYes, kTimeout, kClosed };
// Waits until fd can be read (or written), at most timeout.
Ready WaitReadable(int fd, std::chrono::milliseconds timeout);
Ready WaitWritable(int fd, std::chrono::milliseconds timeout);
// One read or write of what is ready; -1 on failure, 0 for the peer's end
// (read). Writing to a peer that has gone raises no signal.
ssize_t ReadSome(int fd, char* buf, size_t size);
ssize_t WriteSome(int fd, const char* buf, size_t size);
// Ends both directions, so a thread blocked on fd returns at once.
void ShutdownSocket(int fd);
void CloseSocket(int fd);
// The numeric address and port at our end (local) or the peer's.
void SocketAddress(int fd, bool local, std::string* ip, int* port);
// The port a bound socket got, -1 when it cannot be told.
int BoundPort(int fd);

}  // namespace sv::platform
