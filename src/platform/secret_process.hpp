// Running a short helper program whose input or output is a secret: a
// password command's answer, the clipboard's content. The secret passes
// through a pipe and zeroing buffers only, never a command line or the
// environment; no shell is involved. A helper that overruns its time is
// killed. Callable from any thread; each child is waited for by its call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::platform {

struct SecretRunOptions {
  // Given on standard input, then end of input; null: /dev/null.
  const Secret* input = nullptr;
  // Standard output read into SecretRunResult::out; false: /dev/null (a
  // helper that leaves a server behind holding its output, as xclip does,
  // must not be read to the end).
  bool capture_output = true;
  // No more than this is kept of it; the pipe is closed there, so an
  // endless stream cannot fill memory.
  size_t max_output = size_t{1} << 20;
  // Standard error on /dev/null; otherwise this process's own.
  bool quiet = false;
  // In a session of its own, so that what it leaves behind (a clipboard
  // tool's server) survives the hang-up this terminal's session ends with.
  bool own_session = false;
  // The whole run, from start to exit.
  std::chrono::milliseconds limit{30000};
  // nullopt: this process's environment.
  std::optional<std::vector<std::string>> env;
};

struct SecretRunResult {
  RunResult ended;      // how it ended (out and err stay empty)
  Secret out;           // standard output, when captured
  bool timed_out = false;  // killed at the limit; `ended` says by what
};

// Runs the program at path (no search) with argv (argv[0] included). Fails
// with `start PATH: REASON` when it cannot be started and `run PATH:
// REASON` when its pipes fail; an exit with any status, a signal or the
// limit are results.
Result<SecretRunResult> RunWithSecret(const std::string& path, const std::vector<std::string>& argv,
                                      const SecretRunOptions& options);

// Starts the program at path (no search) with argv and this process's
// environment, without waiting for it: it runs in a session of its own,
// standard output and error on /dev/null, and reads secret on standard
// input (written whole before this returns). It outlives this process,
// which is short-lived, and is then reaped by init. Fails with `start
// PATH: REASON` when it cannot be started, and with `write PATH: REASON`
// when it would not take its input.
Status StartDetachedWithSecret(const std::string& path, const std::vector<std::string>& argv,
                               const Secret& secret);

}  // namespace sv::platform
