/*
 * Thin wrappers over poll, recv, send and the socket name calls for a descriptor the caller owns.
 * Each call a signal can interrupt is retried on EINTR, so callers see only a result, a timeout or
 * a failure.
 */
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sv::platform {
namespace {

Ready Wait(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  // A negative timeout becomes 0, a single check without waiting: -5 ms polls once and gives
  // kTimeout when nothing is ready.
  int ms = timeout.count() < 0 ? 0 : static_cast<int>(timeout.count());
  while (true) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Ready::kTimeout;
    // An invalid descriptor, a socket error, or a poll failure other than EINTR all count as
    // closed.
    if (n < 0 || (p.revents & (POLLNVAL | POLLERR))) return Ready::kClosed;
    // POLLHUP with data still to read is readable; the read then tells.
    return Ready::kYes;
  }
}

}  // namespace

Ready WaitReadable(int fd, std::chrono::milliseconds timeout) { return Wait(fd, POLLIN, timeout); }
Ready WaitWritable(int fd, std::chrono::milliseconds timeout) { return Wait(fd, POLLOUT, timeout); }

ssize_t ReadSome(int fd, char* buf, size_t size) {
  while (true) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t WriteSome(int fd, const char* buf, size_t size) {
  while (true) {
    ssize_t n = ::send(fd, buf, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void ShutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }
void CloseSocket(int fd) { ::close(fd); }

void SocketAddress(int fd, bool local, std::string* ip, int* port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  int rc = local ? ::getsockname(fd, sa, &len) : ::getpeername(fd, sa, &len);
  // The outputs are cleared first, so a failed lookup leaves ip empty and port 0. So does a family
  // other than IPv4 or IPv6, since text then stays empty.
  ip->clear();
  *port = 0;
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    *port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    *port = ntohs(v6->sin6_port);
  }
  *ip = text;
}

int BoundPort(int fd) {
  std::string ip;
  int port = 0;
  SocketAddress(fd, true, &ip, &port);
  // An empty ip is how a failed or unknown-family lookup shows, so that gives -1. Otherwise the
  // port is returned even when it is 0.
  return ip.empty() ? -1 : port;
}

}  // namespace sv::platform
