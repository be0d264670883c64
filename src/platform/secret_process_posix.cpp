/*
 * Runs a helper program with posix_spawn, wiring its standard input, output and error to pipes or
 * /dev/null. RunWithSecret closes the child's pipe ends and ignores SIGPIPE. It then has Pump feed
 * the secret and collect output under one deadline, and WaitUntil reap the helper by that same
 * deadline. If either runs out of time, or the pipes fail, the helper is killed and waited for.
 * StartDetachedWithSecret starts the helper in a new session, writes the whole secret, and leaves
 * the helper running.
 */
#include <poll.h>

#include "platform/secret_process.hpp"
#include "platform/spawn_posix.hpp"

// Passed straight to posix_spawn by StartDetachedWithSecret, so the detached helper gets this
// process's environment.
extern char** environ;

namespace sv::platform {
namespace {

using posix::CArgs;
using posix::MakePipe;
using posix::SpawnActions;
using posix::SpawnAttributes;
using posix::SysError;
using posix::UniqueFd;

using Clock = std::chrono::steady_clock;

// Caps each poll at one second and floors it at zero. With 2500 ms left this gives 1000; once the
// deadline has passed it gives 0.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Feeds the input and reads the output until both are done or the
// deadline passes; false at the deadline.
Result<bool> Pump(UniqueFd& in, UniqueFd& out, const Secret* input, Secret& captured, size_t max_output,
                  Clock::time_point deadline) {
  size_t written = 0;
  // An empty input closes the pipe at once, so the helper sees end of input. Below, input is
  // dereferenced only while `in` is open; with no input there is no pipe, so `in` was never open.
  if (in.open() && (!input || input->empty())) in.Close();
  // What passed through is wiped on every way out.
  struct WipedBuffer {
    char bytes[4096];
    ~WipedBuffer() { Wipe(bytes, sizeof bytes); }
  } wiped;
  char* buf = wiped.bytes;
  constexpr size_t kBufSize = sizeof wiped.bytes;
  while (in.open() || out.open()) {
    if (Clock::now() >= deadline) return false;
    pollfd fds[2];
    nfds_t n = 0;
    if (out.open()) fds[n++] = {out.get(), POLLIN, 0};
    if (in.open()) fds[n++] = {in.get(), POLLOUT, 0};
    int ready = ::poll(fds, n, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(SysError("poll", errno));
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      // Each ready descriptor is told apart by its fd; anything that is not the input pipe is the
      // output pipe.
      if (fds[i].fd == in.get()) {
        ssize_t w = ::write(in.get(), input->View().data() + written, input->size() - written);
        // EAGAIN comes from the non-blocking input pipe being full; the write is tried again at
        // the next POLLOUT.
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A helper that stops reading early is its own affair.
        if (w < 0) {
          in.Close();
          continue;
        }
        written += static_cast<size_t>(w);
        if (written == input->size()) in.Close();
        continue;
      }
      ssize_t r = ::read(out.get(), buf, kBufSize);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero is the helper's end of output; a read error also ends capturing.
      if (r <= 0) {
        out.Close();
        continue;
      }
      // Keeps only what fits under max_output. With a limit of 10, 8 bytes held and 4 read, 2 are
      // appended; the size reaches 10 and the pipe is closed.
      captured.Append(std::string_view(buf, std::min(static_cast<size_t>(r), max_output - captured.size())));
      if (captured.size() == max_output) out.Close();
    }
  }
  return true;
}

// Reads the flags already set and ORs in SETSID, so the other flags on the attributes are kept.
void NewSession(SpawnAttributes& attributes) {
  short flags = 0;
  ::posix_spawnattr_getflags(attributes.get(), &flags);
  ::posix_spawnattr_setflags(attributes.get(), static_cast<short>(flags | POSIX_SPAWN_SETSID));
}

// Waits for the child until the deadline; nullopt when it is still running.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;
    if (Clock::now() >= deadline) return std::nullopt;
    ::poll(nullptr, 0, 10);
  }
}

}  // namespace

Result<SecretRunResult> RunWithSecret(const std::string& path, const std::vector<std::string>& argv,
                                      const SecretRunOptions& options) {
  UniqueFd child_in, parent_in, parent_out, child_out;
  SpawnActions actions;
  // A pipe is made only for a stream that is used; every other stream goes to /dev/null.
  if (options.input) {
    SV_TRY(MakePipe(child_in, parent_in));
    actions.Dup(child_in.get(), STDIN_FILENO);
  } else {
    actions.Null(STDIN_FILENO, O_RDONLY);
  }
  if (options.capture_output) {
    SV_TRY(MakePipe(parent_out, child_out));
    actions.Dup(child_out.get(), STDOUT_FILENO);
  } else {
    actions.Null(STDOUT_FILENO, O_WRONLY);
  }
  // Without quiet, the helper inherits this process's standard error.
  if (options.quiet) actions.Null(STDERR_FILENO, O_WRONLY);

  auto args = CArgs(argv, path);
  posix::EnvBlock env(options.env);
  SpawnAttributes attributes;
  if (options.own_session) NewSession(attributes);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), env.get());
      rc != 0) {
    return std::unexpected(SysError("start " + path, rc));
  }
  // Closing our copies of the child's ends means a read sees end of file, and a write sees EPIPE,
  // once the helper has closed its ends.
  child_in.Close();
  child_out.Close();
  // The input pipe is non-blocking, so a secret larger than the pipe cannot block a write past the
  // deadline.
  if (parent_in.open()) ::fcntl(parent_in.get(), F_SETFL, ::fcntl(parent_in.get(), F_GETFL) | O_NONBLOCK);

  // A write to a helper that has gone would raise SIGPIPE; ignored while
  // feeding it, as the write's error says enough.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  // One deadline covers both feeding the helper and waiting for it.
  const Clock::time_point deadline = Clock::now() + options.limit;
  SecretRunResult result;
  auto pumped = Pump(parent_in, parent_out, options.input, result.out, options.max_output, deadline);
  ::sigaction(SIGPIPE, &before, nullptr);
  // Closed before the wait, so a helper still reading or writing sees the pipes end.
  parent_in.Close();
  parent_out.Close();

  // The helper is waited for only when Pump finished in time; a pump failure or deadline leads to
  // the kill below.
  std::optional<int> status = pumped && *pumped ? WaitUntil(pid, deadline) : std::nullopt;
  if (!status) {
    // Over its time (or its pipes failed): killed, so the wait below returns.
    ::kill(pid, SIGKILL);
    status = posix::WaitFor(pid);
    // Set when the deadline passed; left false when the pipes failed.
    result.timed_out = pumped.has_value();
  }
  posix::RecordEnd(*status, result.ended);
  // The error is returned only after the helper has been reaped.
  if (!pumped) return Wrap("run " + path, pumped.error());
  return result;
}

Status StartDetachedWithSecret(const std::string& path, const std::vector<std::string>& argv,
                               const Secret& secret) {
  UniqueFd child_in, parent_in;
  SV_TRY(MakePipe(child_in, parent_in));
  SpawnActions actions;
  actions.Dup(child_in.get(), STDIN_FILENO);
  actions.Null(STDOUT_FILENO, O_WRONLY);
  actions.Null(STDERR_FILENO, O_WRONLY);
  SpawnAttributes attributes;
  // Its own session: the terminal's hang-up and Ctrl+C are not its affair.
  NewSession(attributes);
  auto args = CArgs(argv, path);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), environ);
      rc != 0) {
    return std::unexpected(SysError("start " + path, rc));
  }
  // With our copy of the read end closed, a helper that exits makes the writes fail with EPIPE.
  child_in.Close();
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  size_t written = 0;
  int err = 0;
  while (written < secret.size()) {
    // The pipe is blocking, so this returns only when the helper has taken every byte or a write
    // fails.
    ssize_t w = ::write(parent_in.get(), secret.View().data() + written, secret.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      err = errno;
      break;
    }
    written += static_cast<size_t>(w);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
  // The helper is not waited for in either case.
  if (err != 0) return std::unexpected(SysError("write " + path, err));
  return {};
}

}  // namespace sv::platform
