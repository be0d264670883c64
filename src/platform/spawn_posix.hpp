// What the process seams share on POSIX: owned descriptors, pipes whose
// ends stay clear of the standard streams, spawn settings and the wait for
// a child. Internal to src/platform; safe from any thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_error.hpp"
#include "platform/process.hpp"
#include "util/error.hpp"

extern char** environ;

namespace sv::platform::posix {

// Pointers into strings for the exec family, which takes char* const[] but
// never writes through it. An empty argv still gives the program a name.
inline std::vector<char*> CArgs(const std::vector<std::string>& args, const std::string& fallback) {
  std::vector<char*> out;
  if (args.empty()) out.push_back(const_cast<char*>(fallback.c_str()));
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// The environment a spawned child gets: the entries given, or this
// process's own when none are. Holds pointers into env, which must outlive
// it.
class EnvBlock {
 public:
  explicit EnvBlock(const std::optional<std::vector<std::string>>& env) {
    if (!env) return;
    for (const auto& e : *env) entries_.push_back(const_cast<char*>(e.c_str()));
    entries_.push_back(nullptr);
  }
  char** get() { return entries_.empty() ? environ : entries_.data(); }

 private:
  std::vector<char*> entries_;
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~UniqueFd() { Close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A close-on-exec pipe whose ends are above 2: when this process runs with
// a standard stream closed, a pipe end could otherwise land on 0, 1 or 2
// and be clobbered by the child's own redirections.
inline Status MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(SysError("pipe", errno));
  for (int& fd : p) {
    if (fd > 2) continue;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    fd = moved;
    if (moved < 0) {
      for (int other : p) {
        if (other >= 0) ::close(other);
      }
      return std::unexpected(SysError("pipe", err));
    }
  }
  read_end = UniqueFd(p[0]);
  write_end = UniqueFd(p[1]);
  return {};
}

inline int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// How a child ended, from its wait status, into result.
inline void RecordEnd(int status, RunResult& result) {
  if (WIFSIGNALED(status)) {
    result.exit_code = -1;
    result.term_signal = WTERMSIG(status);
  } else {
    result.exit_code = WEXITSTATUS(status);
  }
}

// Writing the child's input to a pipe it has stopped reading raises
// SIGPIPE, whose default action would end sv itself. The signal is held
// back on this thread while the input is fed, and one raised by a write
// is taken off the queue before the mask is restored, so it is never
// delivered; the write's EPIPE says all there is to know.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  void NoteBrokenPipe() { broken_ = true; }
  ~SigpipeHeld() {
    if (broken_) {
      struct timespec zero {};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool broken_ = false;
};

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&fa_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }
  void Dup(int from, int to) { ::posix_spawn_file_actions_adddup2(&fa_, from, to); }
  void Null(int to, int flags) {
    ::posix_spawn_file_actions_addopen(&fa_, to, "/dev/null", flags, 0);
  }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attr_);
    // A child starts with no signal blocked, whatever the calling thread
    // holds back (a signal-waiting thread blocks SIGINT, for one).
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  // These signals start with their default action in the child, whatever
  // handlers this process has put in place.
  void DefaultSignals(const sigset_t& signals) {
    ::posix_spawnattr_setsigdefault(&attr_, &signals);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace sv::platform::posix
