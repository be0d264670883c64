// Keeps N connections to the web manager trickling their request heads a
// byte every 500 ms for S seconds, opening a new one whenever the server
// ends one, so the load stays at N throughout. Prints how many the server
// ended. Usage: sv_slow_connections PORT N SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int Open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT N SECONDS\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]), n = std::atoi(argv[2]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) fds.push_back(Open(port));
  long ended = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int& fd : fds) {
      pollfd p{fd, POLLIN, 0};
      bool gone = fd < 0 || (::poll(&p, 1, 0) > 0) || ::send(fd, "s", 1, MSG_NOSIGNAL) != 1;
      if (gone) {
        if (fd >= 0) ::close(fd);
        ++ended;
        fd = Open(port);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (int fd : fds) if (fd >= 0) ::close(fd);
  std::printf("%ld slow connections ended by the server\n", ended);
  return 0;
}
