/*
 * Checks that a numeric address and port can be listened on, using a throwaway socket that is
 * always closed. It also sets the options and the backlog on the server's real listening socket.
 */
#include "platform/net.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_error.hpp"

namespace sv::platform {

Status TryListen(const std::string& host, int port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  // The text is tried as IPv4, then as IPv6, in the same storage; "localhost" parses as neither
  // and fails with EINVAL.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&addr); inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr); inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
    family = AF_INET6;
  } else {
    return std::unexpected(Error::Wrap("bind", Error::System("not a numeric address: " + host, EINVAL)));
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(posix::SysError("socket", errno));
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  Status result;
  // Port 70000, for example, fails with "bind: invalid port 70000" and never reaches bind.
  if (port < 0 || port > 65535) {
    result = std::unexpected(Error::Wrap("bind", Error::System("invalid port " + std::to_string(port), EINVAL)));
  } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    result = std::unexpected(posix::SysError("bind", errno));
  } else if (::listen(fd, 1) != 0) {
    result = std::unexpected(posix::SysError("listen", errno));
  }
  ::close(fd);
  return result;
}

void PrepareListener(int fd) {
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// Calling listen again on a listening socket only changes its backlog.
void WidenBacklog(int fd) { ::listen(fd, SOMAXCONN); }

}  // namespace sv::platform
