#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/files.hpp"
#include "platform/posix_error.hpp"
#include "platform/process.hpp"
#include "platform/spawn_posix.hpp"
#include "util/text.hpp"

extern char** environ;

namespace sv::platform {
namespace {

using posix::CArgs;
using posix::MakePipe;
using posix::SpawnActions;
using posix::SigpipeHeld;
using posix::SpawnAttributes;
using posix::SysError;
using posix::UniqueFd;
using posix::WaitFor;

// 0 when path is a regular file (after links) this process may execute,
// else the errno that says why not.
int CheckExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  // The effective ids decide what execve allows, not the real ones.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The streams of one running child, read and written in one poll loop so
// that a child filling one pipe while sv waits on another cannot stall.
struct ChildPipes {
  UniqueFd in, out, err;
  std::string_view input;
  size_t written = 0;
};

Status Pump(ChildPipes& p, RunResult& result) {
  std::optional<SigpipeHeld> held;
  if (p.in.open()) {
    held.emplace();
    if (p.input.empty()) p.in.Close();
    else ::fcntl(p.in.get(), F_SETFL, ::fcntl(p.in.get(), F_GETFL) | O_NONBLOCK);
  }
  Status status;
  char buf[65536];
  while (p.in.open() || p.out.open() || p.err.open()) {
    pollfd fds[3];
    UniqueFd* which[3];
    nfds_t n = 0;
    for (UniqueFd* fd : {&p.out, &p.err, &p.in}) {
      if (!fd->open()) continue;
      fds[n] = {fd->get(), static_cast<short>(fd == &p.in ? POLLOUT : POLLIN), 0};
      which[n++] = fd;
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      // Closing our ends lets the child run on (or end by SIGPIPE), so
      // the wait that follows still returns.
      status = std::unexpected(SysError("poll", errno));
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = *which[i];
      if (&fd == &p.in) {
        ssize_t w = ::write(fd.get(), p.input.data() + p.written, p.input.size() - p.written);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w < 0) {
          // A child that ends or closes its input early is its own affair.
          if (errno == EPIPE) held->NoteBrokenPipe();
          else status = std::unexpected(SysError("write", errno));
          fd.Close();
          continue;
        }
        p.written += static_cast<size_t>(w);
        if (p.written == p.input.size()) fd.Close();
        continue;
      }
      ssize_t r = ::read(fd.get(), buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r < 0) status = std::unexpected(SysError("read", errno));
      if (r <= 0) {
        fd.Close();
        continue;
      }
      (&fd == &p.out ? result.out : result.err).append(buf, static_cast<size_t>(r));
    }
  }
  p.in.Close();
  p.out.Close();
  p.err.Close();
  return status;
}

}  // namespace

Result<std::string> LookPath(const std::string& name, const std::string& path_list) {
  const std::string context = "look up " + Quote(name);
  if (name.find('/') != std::string::npos) {
    if (int err = CheckExecutable(name); err != 0) return std::unexpected(SysError(context, err));
    return name;
  }
  if (!name.empty()) {
    size_t start = 0;
    for (;;) {
      size_t end = path_list.find(':', start);
      std::string entry = path_list.substr(start, end == std::string::npos ? end : end - start);
      // Empty and relative entries name the working directory, which may
      // be a checked-out tree that anyone could have put a program in.
      if (!entry.empty() && entry[0] == '/') {
        std::string candidate = Join(entry, name);
        if (CheckExecutable(candidate) == 0) return candidate;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return std::unexpected(Error::Wrap(context, Error::System("executable file not found in PATH", ENOENT)));
}

Result<std::string> LookPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return LookPath(name, path ? path : "");
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

Status Exec(const std::string& path, const std::vector<std::string>& argv,
            const std::vector<std::string>& env) {
  auto args = CArgs(argv, path);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // What sv has written but not yet flushed would vanish with its image.
  std::fflush(nullptr);
  // The mask survives exec; the program must start with none blocked.
  sigset_t none, old;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, &old);
  ::execve(path.c_str(), args.data(), envp.data());
  int err = errno;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return std::unexpected(SysError("exec " + path, err));
}

std::string RunResult::ExitText() const {
  if (term_signal == 0) return "exit status " + std::to_string(exit_code);
  std::string name = ::sigdescr_np(term_signal) ? ::sigdescr_np(term_signal)
                                                 : "signal " + std::to_string(term_signal);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + name;
}

Result<RunResult> RunCaptured(const std::string& path, const std::vector<std::string>& argv,
                              const RunOptions& options) {
  if (options.stdout_to == Output::ToStdout) {
    return Fail("run " + path + ": standard output cannot go to itself");
  }
  ChildPipes parent;
  UniqueFd child_in, child_out, child_err;
  SpawnActions actions;
  if (options.input) {
    SV_TRY(MakePipe(child_in, parent.in));
    parent.input = *options.input;
    actions.Dup(child_in.get(), STDIN_FILENO);
  }
  switch (options.stdout_to) {
    case Output::Capture:
      SV_TRY(MakePipe(parent.out, child_out));
      actions.Dup(child_out.get(), STDOUT_FILENO);
      break;
    case Output::Discard: actions.Null(STDOUT_FILENO, O_WRONLY); break;
    case Output::Inherit:
    case Output::ToStdout: break;
  }
  switch (options.stderr_to) {
    case Output::Capture:
      SV_TRY(MakePipe(parent.err, child_err));
      actions.Dup(child_err.get(), STDERR_FILENO);
      break;
    case Output::Discard: actions.Null(STDERR_FILENO, O_WRONLY); break;
    // The actions run in order, so this copies standard output as set above.
    case Output::ToStdout: actions.Dup(STDOUT_FILENO, STDERR_FILENO); break;
    case Output::Inherit: break;
  }

  auto args = CArgs(argv, path);
  posix::EnvBlock env(options.env);
  SpawnAttributes attributes;
  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec here, not as exit status 127.
  if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), env.get());
      rc != 0) {
    return std::unexpected(SysError("start " + path, rc));
  }
  // Only the child may hold these ends, or the reads would never see EOF.
  child_in.Close();
  child_out.Close();
  child_err.Close();

  RunResult result;
  Status pumped = Pump(parent, result);
  int status = WaitFor(pid);
  if (!pumped) return Wrap("run " + path, pumped.error());
  posix::RecordEnd(status, result);
  return result;
}

Status StartDetached(const std::string& path, const std::vector<std::string>& argv) {
  // Everything the children need is prepared here: between fork and exec
  // only async-signal-safe calls are allowed, since other threads (the web
  // server's) may hold locks that would never be released in the copy.
  auto args = CArgs(argv, path);
  char** env = environ;
  UniqueFd report_read, report_write;
  SV_TRY(MakePipe(report_read, report_write));
  sigset_t none;
  sigemptyset(&none);

  // Two forks: the middle process exits at once and is reaped here, so the
  // program itself becomes init's child and is reaped there, however long
  // it outlives sv. A failure to exec comes back as an errno on the pipe,
  // whose close-on-exec end otherwise closes silently at a good exec.
  pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(SysError("start " + path, errno));
  if (middle == 0) {
    int fd = report_write.get();
    auto report = [fd](int err) {
      std::ignore = ::write(fd, &err, sizeof err);
    };
    pid_t pid = ::fork();
    if (pid < 0) {
      report(errno);
      ::_exit(1);
    }
    if (pid > 0) ::_exit(0);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
      report(errno);
      ::_exit(127);
    }
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path.c_str(), args.data(), env);
    report(errno);
    ::_exit(127);
  }
  report_write.Close();
  WaitFor(middle);
  int err = 0;
  size_t got = 0;
  while (got < sizeof err) {
    ssize_t n = ::read(report_read.get(), reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof err) return std::unexpected(SysError("start " + path, err));
  return {};
}

Result<std::string> ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return std::unexpected(SysError("readlink /proc/self/exe", errno));
  if (static_cast<size_t>(n) == sizeof buf) return Fail("readlink /proc/self/exe: path too long");
  return std::string(buf, static_cast<size_t>(n));
}

void KeepMemoryPrivate() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace sv::platform
