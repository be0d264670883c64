#include "platform/relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "platform/spawn_posix.hpp"

namespace sv::platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix::UniqueFd;

constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<pid_t> g_child{0};

// The terminal's own signals (Ctrl+C, a hang-up) go to the whole
// foreground group, the program included, and come with SI_KERNEL; only
// those sent to sv alone are passed on, so none arrives twice.
void forward(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) return;
  pid_t child = g_child.load();
  if (child > 0) ::kill(child, sig);
}

// Forwarding handlers for the program's lifetime, the previous ones put
// back afterwards. A broken pipe towards our own reader is an EPIPE to
// handle, not the end of sv.
class Forwarding {
 public:
  explicit Forwarding(pid_t child) {
    g_child.store(child);
    struct sigaction sa {};
    sa.sa_sigaction = forward;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < std::size(kForwarded); ++k) ::sigaction(kForwarded[k], &sa, &old_[k]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe_);
  }
  ~Forwarding() {
    for (size_t k = 0; k < std::size(kForwarded); ++k) ::sigaction(kForwarded[k], &old_[k], nullptr);
    ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    g_child.store(0);
  }

 private:
  struct sigaction old_[std::size(kForwarded)] {};
  struct sigaction old_pipe_ {};
};

// Blocks the forwarded signals from before the start until the handlers
// stand, so that none sent in between is lost or ends sv.
class Held {
 public:
  Held() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kForwarded) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~Held() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Writes all of text to fd; false once the reader is gone.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (w < 0) return false;
    text.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

struct Stream {
  UniqueFd from;  // our end of the program's pipe
  int to;         // our own stream
  StreamFilter& filter;
  std::optional<Clock::time_point> release_at;

  void send(std::string_view text) {
    if (text.empty() || !from.open()) return;
    // Our reader is gone: the program meets the same closed pipe.
    if (!writeAll(to, text)) from.Close();
  }
  void release(std::string& scratch) {
    scratch.clear();
    filter.Release(scratch);
    send(scratch);
    release_at.reset();
  }
  void finish(std::string& scratch) {
    release(scratch);
    from.Close();
  }
};

// Reads what is there; false at the stream's end.
bool pump(Stream& s, std::string& buf, std::string& scratch, std::chrono::milliseconds hold) {
  ssize_t r = ::read(s.from.get(), buf.data(), buf.size());
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (r <= 0) return false;
  scratch.clear();
  s.filter.Pass(std::string_view(buf.data(), static_cast<size_t>(r)), scratch);
  s.send(scratch);
  if (s.from.open() && s.filter.Holding()) s.release_at = Clock::now() + hold;
  else s.release_at.reset();
  return true;
}

int pidfdOf(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// The poll loop over the program's two pipes and its end.
class Relay {
 public:
  Relay(pid_t pid, UniqueFd out, UniqueFd err, StreamFilter& out_filter, StreamFilter& err_filter,
        std::chrono::milliseconds hold)
      : streams_{{std::move(out), STDOUT_FILENO, out_filter, {}}, {std::move(err), STDERR_FILENO, err_filter, {}}},
        // A program that leaves a background child holding the pipes is
        // over once they fall quiet after it ended.
        exited_(pidfdOf(pid)),
        hold_(hold),
        buf_(1 << 20, '\0') {
    scratch_.reserve(buf_.size() + buf_.size() / 4);
    for (Stream& s : streams_) ::fcntl(s.from.get(), F_SETFL, ::fcntl(s.from.get(), F_GETFL) | O_NONBLOCK);
  }

  // Until both streams end, or the program has ended and they are quiet;
  // everything held goes out at the end.
  void Run() {
    while (streams_[0].from.open() || streams_[1].from.open()) {
      if (!step()) break;
      releaseDue();
    }
    for (Stream& s : streams_) {
      if (s.from.open()) s.finish(scratch_);
    }
  }

 private:
  // One wait and what it brought; false when the relay is over.
  bool step() {
    pollfd fds[3];
    Stream* which[2];
    nfds_t n = 0;
    for (Stream& s : streams_) {
      if (!s.from.open()) continue;
      fds[n] = {s.from.get(), POLLIN, 0};
      which[n++] = &s;
    }
    const nfds_t streams = n;
    if (exited_.open() && !gone_) fds[n++] = {exited_.get(), POLLIN, 0};
    int ready = ::poll(fds, n, gone_ ? 0 : timeout());
    if (ready < 0) return errno == EINTR;
    bool read_any = false;
    for (nfds_t i = 0; i < streams; ++i) {
      if (fds[i].revents == 0) continue;
      read_any = true;
      if (!pump(*which[i], buf_, scratch_, hold_)) which[i]->finish(scratch_);
    }
    if (n > streams && fds[streams].revents != 0) {
      gone_ = true;
      return true;
    }
    return !(gone_ && !read_any);  // over, and nothing more came
  }

  // Milliseconds until the first held bytes are due; -1 when none are held.
  int timeout() const {
    auto now = Clock::now();
    long long soonest = -1;
    for (const Stream& s : streams_) {
      if (!s.from.open() || !s.release_at) continue;
      long long left = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*s.release_at - now).count());
      soonest = soonest < 0 ? left : std::min(soonest, left);
    }
    return static_cast<int>(soonest);
  }

  void releaseDue() {
    auto now = Clock::now();
    for (Stream& s : streams_) {
      if (s.release_at && *s.release_at <= now) s.release(scratch_);
    }
  }

  Stream streams_[2];
  UniqueFd exited_;
  bool gone_ = false;
  std::chrono::milliseconds hold_;
  std::string buf_, scratch_;
};

}  // namespace

Result<RunResult> RunRelayed(const std::string& path, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, StreamFilter& out, StreamFilter& err,
                             std::chrono::milliseconds hold) {
  UniqueFd out_read, out_write, err_read, err_write;
  SV_TRY(posix::MakePipe(out_read, out_write));
  SV_TRY(posix::MakePipe(err_read, err_write));
  // Larger pipes mean fewer, larger reads for a program that writes a lot.
  ::fcntl(out_write.get(), F_SETPIPE_SZ, 1 << 20);
  ::fcntl(err_write.get(), F_SETPIPE_SZ, 1 << 20);
  posix::SpawnActions actions;
  actions.Dup(out_write.get(), STDOUT_FILENO);
  actions.Dup(err_write.get(), STDERR_FILENO);
  posix::SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kForwarded) sigaddset(&defaults, sig);
  sigaddset(&defaults, SIGPIPE);
  attributes.DefaultSignals(defaults);
  auto args = posix::CArgs(argv, path);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::optional<Held> held(std::in_place);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), envp.data());
      rc != 0) {
    return std::unexpected(posix::SysError("start " + path, rc));
  }
  Forwarding forwarding(pid);
  held.reset();
  // Only the program may hold the write ends, or the reads would never end.
  out_write.Close();
  err_write.Close();
  Relay(pid, std::move(out_read), std::move(err_read), out, err, hold).Run();
  RunResult result;
  posix::RecordEnd(posix::WaitFor(pid), result);
  return result;
}

}  // namespace sv::platform
