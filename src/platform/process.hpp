// Other programs: finding them on the search path, replacing this process
// with one, running one to its end with its output captured, and starting
// one without waiting. No shell is ever involved: every argument reaches the
// program as it is. fork, exec and posix_spawn appear nowhere else.
//
// Threads: LookPath, RunCaptured and StartDetached may be called from any
// thread; each child is waited for by the call that started it (or, for a
// detached one, handed to init), so nothing else in the process may wait
// for "any child". Exec replaces the whole process and belongs on a
// single-threaded path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace sv::platform {

// Finds name as a program. A name holding "/" is checked as given; a bare
// name is tried in each entry of path_list (":"-separated) in order, but
// empty and relative entries (".", "bin", "") are skipped, so a program
// reachable only through the working directory is never chosen.
// A candidate must be a regular file (after symbolic links) that this
// process may execute. Returns the path to run: the name as given when it
// holds "/", else the entry joined with the name. Fails with
// `look up "NAME": REASON` and errno ENOENT when nothing was found (or the
// system's errno for a name with "/"), so that callers can word their own
// message ("command not found: NAME").
Result<std::string> LookPath(const std::string& name, const std::string& path_list);
// The same with this process's PATH; an unset PATH has no entries.
Result<std::string> LookPath(const std::string& name);

// This process's environment as "NAME=value" entries, in its own order.
std::vector<std::string> CurrentEnvironment();

// Replaces this process with the program at path (no search), giving it
// argv (argv[0] included) and exactly env ("NAME=value" entries). Standard
// input, output and error and the terminal stay as they are. Returns only
// on failure, with `exec PATH: REASON` and the system's errno.
Status Exec(const std::string& path, const std::vector<std::string>& argv,
            const std::vector<std::string>& env);

// Where a child's standard output or standard error goes.
enum class Output {
  Inherit,   // this process's own stream
  Capture,   // read into RunResult
  Discard,   // /dev/null
  ToStdout,  // standard error only: into the same pipe as standard output,
             // the two interleaved as the child wrote them (2>&1)
};

struct RunOptions {
  // nullopt: the child reads this process's standard input. Otherwise it
  // reads these bytes and then end of input (empty text: end at once).
  std::optional<std::string> input;
  Output stdout_to = Output::Capture;  // ToStdout is not meaningful here
  Output stderr_to = Output::Inherit;
  // nullopt: this process's environment.
  std::optional<std::vector<std::string>> env;
};

struct RunResult {
  int exit_code = 0;    // the child's exit status; -1 when a signal ended it
  int term_signal = 0;  // the signal that ended it; 0 when it exited
  std::string out;      // captured standard output (and error, with ToStdout)
  std::string err;      // captured standard error

  bool Succeeded() const { return term_signal == 0 && exit_code == 0; }
  // "exit status 3" or "signal: killed", for a child that did not succeed.
  std::string ExitText() const;
};

// Runs the program at path (no search) with argv (argv[0] included), reads
// every captured stream to its end while feeding the input, and waits for
// the child, which is always reaped. A child that exits with any status,
// or dies by a signal, is a success of this call: look at the result.
// Fails with `start PATH: REASON` when the program cannot be started (it
// does not exist, cannot be executed), carrying the system's errno, and
// with `run PATH: REASON` when its output could not be read.
Result<RunResult> RunCaptured(const std::string& path, const std::vector<std::string>& argv,
                              const RunOptions& options = {});

// Starts the program at path (no search) with argv (argv[0] included) and
// this process's environment, without waiting for it. It runs in a session
// of its own with standard input, output and error on /dev/null, so it
// neither reads the terminal nor writes over this program's output, and it
// is handed to init, so it never lingers as a zombie of this process.
// Returns once the program has been started; fails with `start PATH: REASON`
// and the system's errno when it could not be.
Status StartDetached(const std::string& path, const std::vector<std::string>& argv);

// The absolute path of this process's own program file (links resolved),
// for finding the programs installed beside it.
Result<std::string> ExecutablePath();

// Keeps this process's memory out of core files and out of reach of other
// processes of the same user (ptrace, /proc/PID/mem). Exec undoes it, so a
// program that replaces sv is unaffected; the core size limit, which such a
// program would inherit, is left alone. Call once at start.
void KeepMemoryPrivate();

}  // namespace sv::platform
