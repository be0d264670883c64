/*
 * Blocks the stop signals on the constructing thread and reads them through a signalfd, with a
 * pipe as a second wake-up source for Cancel. Wait polls both descriptors. The destructor drains
 * any pending stop signal before it restores the saved mask.
 */
#include "platform/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <tuple>

namespace sv::platform {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  sigset_t set = StopSet();
  // Blocking comes before signalfd so the signals queue for the descriptor instead of taking their
  // default action; previous_ keeps the old mask for the destructor.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    cancel_read_ = fds[0];
    cancel_write_ = fds[1];
  }
}

StopSignals::~StopSignals() {
  // Signals that came while held are taken here, so restoring the old mask
  // does not deliver them late and end the process after all.
  sigset_t set = StopSet();
  timespec zero{};
  while (sigtimedwait(&set, nullptr, &zero) > 0) {
  }
  for (int fd : {signal_fd_, cancel_read_, cancel_write_}) {
    if (fd >= 0) ::close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::Wait() {
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {cancel_read_, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The cancel pipe is checked first, so Cancel wins when both are ready. Its byte is never
    // read, so after one Cancel every later Wait also returns false.
    if (fds[1].revents) return false;
    if (fds[0].revents) {
      signalfd_siginfo info;
      std::ignore = ::read(signal_fd_, &info, sizeof info);
      return true;
    }
  }
}

void StopSignals::Cancel() {
  char byte = 1;
  std::ignore = ::write(cancel_write_, &byte, 1);
}

}  // namespace sv::platform
