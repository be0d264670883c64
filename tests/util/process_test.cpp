/*
 * Exercises the process helpers: LookPath's search of a PATH-style list, RunCaptured's input,
 * output routing, environment, exit status and signals, Exec's replacement of the current process,
 * StartDetached's session and descriptors, and KeepMemoryPrivate's dumpable flag. Each test that
 * starts children through these helpers ends with ExpectNoChildLeft, so every child must have been
 * reaped by the call that started it. Tests that need a process of their own fork it directly and
 * read its exit status, so exec and prctl never act on the test runner itself.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/temp_home.hpp"

namespace sv::platform {
namespace {

namespace fs = std::filesystem;
using sv::testing::ReadAll;
using sv::testing::TempHome;
using sv::testing::WriteAll;

// Writes a shell script that exits 0 and sets its permission bits to mode, so 0644 gives a file
// that exists but is not executable; the chmod result is not checked.
void WriteProgram(const std::string& path, unsigned mode) {
  WriteAll(path, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), mode);
}

// Every child a test started must have been reaped by the call that
// started it.
void ExpectNoChildLeft() {
  // waitpid(-1, WNOHANG) returns -1 with ECHILD only when this process has no children at all; a
  // running child would give 0 and an unreaped one its pid.
  int status = 0;
  // errno is cleared first so that a stale ECHILD left by an earlier call cannot satisfy the
  // second check.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LookPath, SearchesOnlyAbsoluteEntriesAndChecksNamesWithASlashAsGiven) {
  TempHome dir;
  const std::string d = dir.Path();
  WriteProgram(d + "/abs/prog", 0755);
  WriteProgram(d + "/abs2/prog", 0755);
  WriteProgram(d + "/noexec/prog", 0644);
  fs::create_directories(d + "/isdir/prog");
  WriteProgram(d + "/rel/prog", 0755);
  WriteProgram(d + "/prog", 0755);  // in the working directory itself
  // The working directory becomes d so that relative entries such as "." and "rel", and relative
  // names with a slash, resolve inside the temporary tree; it is restored at the end.
  auto old = fs::current_path();
  fs::current_path(d);

  // The rows show that only absolute entries are searched: ".", "rel" and an empty entry are
  // skipped even though d/prog and d/rel/prog exist and are executable. A trailing slash is
  // accepted, non-executable files and directories are passed over, and the first match wins.
  struct Case {
    std::string path_list, name, found;  // found empty: not found
    // A failed search reports ENOENT, while a name with a slash reports the failure of that file
    // itself, such as EACCES or EISDIR.
    int err = ENOENT;
  } cases[] = {
      {d + "/abs", "prog", d + "/abs/prog"},
      {d + "/abs/", "prog", d + "/abs/prog"},
      {d + "/abs2:" + d + "/abs", "prog", d + "/abs2/prog"},  // the first entry wins
      {d + "/noexec:" + d + "/abs", "prog", d + "/abs/prog"},
      {d + "/isdir:" + d + "/abs", "prog", d + "/abs/prog"},
      {"." + std::string(":") + d + "/abs", "prog", d + "/abs/prog"},
      {"rel:" + d + "/abs", "prog", d + "/abs/prog"},
      {":" + d + "/abs", "prog", d + "/abs/prog"},
      {d + "/noexec", "prog", ""},
      {".", "prog", ""},
      {"rel", "prog", ""},
      {"", "prog", ""},
      {":", "prog", ""},
      {"./rel:" + d + "/missing", "prog", ""},
      {d + "/abs", "", ""},
      // A name with a slash is never searched for, and may be relative.
      {"", "./prog", "./prog"},
      {"", "rel/prog", "rel/prog"},
      {d + "/abs", d + "/abs2/prog", d + "/abs2/prog"},
      {d + "/abs", "noexec/prog", "", EACCES},
      {d + "/abs", "isdir/prog", "", EISDIR},
      {d + "/abs", "missing/prog", "", ENOENT},
  };
  for (const auto& c : cases) {
    auto r = LookPath(c.name, c.path_list);
    if (!c.found.empty()) {
      ASSERT_TRUE(r) << c.path_list << " " << c.name << ": " << r.error().Text();
      EXPECT_EQ(*r, c.found) << c.path_list << " " << c.name;
    } else {
      // The streamed *r is only built when the assertion fails, that is when r holds a path, so it
      // shows the path found unexpectedly.
      ASSERT_FALSE(r) << c.path_list << " " << c.name << " gave " << *r;
      EXPECT_EQ(r.error().Errno(), c.err) << c.path_list << " " << c.name;
    }
  }
  // The two failures read differently: a search that finds nothing names PATH, while a name with a
  // slash gives the system's text for its errno.
  EXPECT_EQ(LookPath("prog", ".").error().Text(),
            "look up \"prog\": executable file not found in PATH");
  EXPECT_EQ(LookPath("noexec/prog", "").error().Text(), "look up \"noexec/prog\": Permission denied");
  fs::current_path(old);
}

// Without a list argument LookPath reads this process's PATH. The missing first entry is skipped
// and /bin is searched, and with PATH unset sh is not found; afterwards the saved value is set
// back, with an unset PATH restored as an empty one.
TEST(LookPath, ReadsThisProcessPath) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/definitely/not/here:/bin", 1);
  EXPECT_EQ(LookPath("sh").value_or(""), "/bin/sh");
  ::unsetenv("PATH");
  EXPECT_FALSE(LookPath("sh"));
  ::setenv("PATH", saved.c_str(), 1);
}

// Runs a script through /bin/sh -c and records a start failure as a test failure. In that case it
// returns a default RunResult, so callers can read its fields without checking.
RunResult Sh(const std::string& script, RunOptions options = {}) {
  auto r = RunCaptured("/bin/sh", {"sh", "-c", script}, options);
  EXPECT_TRUE(r) << script << ": " << r.error().Text();
  return r.value_or(RunResult{});
}

TEST(RunCaptured, StatusStreamsInputAndEnvironment) {
  using O = Output;
  // RunOptions is filled positionally: input, handling of standard output, handling of standard
  // error, and environment. The rows show ToStdout merging errors into the output in order,
  // Discard dropping a stream, an empty input giving end of input at once, and a 1 MiB input to a
  // child that never reads still returning exit 0.
  struct Case {
    std::string script;
    RunOptions options;
    int code;
    std::string out, err;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", {std::nullopt, O::Capture, O::Capture, std::nullopt}, 3,
       "out\n", "err\n"},
      {"echo a; echo b >&2; echo c", {std::nullopt, O::Capture, O::ToStdout, std::nullopt}, 0,
       "a\nb\nc\n", ""},
      {"echo a; echo b >&2", {std::nullopt, O::Discard, O::Discard, std::nullopt}, 0, "", ""},
      {"echo a; echo b >&2", {std::nullopt, O::Discard, O::Capture, std::nullopt}, 0, "", "b\n"},
      {"cat; echo end", {"it's \"in\"\n", O::Capture, O::Inherit, std::nullopt}, 0,
       "it's \"in\"\nend\n", ""},
      {"cat; echo end", {"", O::Capture, O::Inherit, std::nullopt}, 0, "end\n", ""},
      // Exactly the given environment: nothing inherited, HOME included.
      {"echo \"$A|${HOME-unset}\"", {std::nullopt, O::Capture, O::Inherit,
                                     std::vector<std::string>{"A=b c"}}, 0, "b c|unset\n", ""},
      {"exit 0", {std::string(1 << 20, 'x'), O::Capture, O::Capture, std::nullopt}, 0, "", ""},
  };
  // Each row also checks that no signal was recorded and that Succeeded agrees with a zero exit
  // code.
  for (auto& c : cases) {
    RunResult r = Sh(c.script, c.options);
    EXPECT_EQ(r.exit_code, c.code) << c.script;
    EXPECT_EQ(r.term_signal, 0) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(r.Succeeded(), c.code == 0) << c.script;
  }
  ExpectNoChildLeft();
}

// Inherit hands the child this process's own standard error, so gtest's capture of descriptor 2
// sees the line and err stays empty.
TEST(RunCaptured, InheritedStandardErrorReachesThisProcessStream) {
  ::testing::internal::CaptureStderr();
  RunResult r = Sh("echo to-the-parent >&2", {std::nullopt, Output::Discard, Output::Inherit, {}});
  std::string captured = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured, "to-the-parent\n");
  EXPECT_EQ(r.err, "");
}

TEST(RunCaptured, LargeOutputOnBothStreamsAndLargeInputDoNotStall) {
  // Standard error is filled first, far past a pipe's buffer, while
  // nothing is written to standard output yet: a reader that waited on
  // standard output alone would never return.
  const int n = 1 << 20;
  // The script writes 1 MiB of 'e' to standard error, then 1 MiB of 'o' to standard output, then
  // 1000 more bytes to standard error. err must therefore hold n + 1000 bytes, with the e's first.
  std::string script = "head -c " + std::to_string(n) + " /dev/zero | tr '\\0' e >&2; head -c " +
                       std::to_string(n) + " /dev/zero | tr '\\0' o; head -c 1000 /dev/zero >&2";
  RunResult r = Sh(script, {std::nullopt, Output::Capture, Output::Capture, std::nullopt});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(n, 'o'));
  EXPECT_EQ(r.err.size(), static_cast<size_t>(n) + 1000);
  EXPECT_EQ(r.err.substr(0, n), std::string(n, 'e'));

  // The child echoes its input while it is still being fed.
  std::string input;
  // Builds decimal lines until the input reaches 4 MiB (4u << 20 bytes). cat writes back as it
  // reads, so a runner that fed all input before reading any output would block once both pipes
  // filled.
  for (int i = 0; input.size() < (4u << 20); ++i) input += std::to_string(i) + "\n";
  RunResult echoed = Sh("cat", {input, Output::Capture, Output::Capture, {}});
  EXPECT_EQ(echoed.out.size(), input.size());
  // EXPECT_TRUE on the comparison avoids printing megabytes of text if the strings differ.
  EXPECT_TRUE(echoed.out == input);
  ExpectNoChildLeft();
}

TEST(RunCaptured, SignalsAndStartFailures) {
  // The shell sends SIGTERM to itself, $$ being its own pid. The result therefore has exit code -1
  // and term_signal set, and ExitText names the signal rather than a status.
  RunResult killed = Sh("kill -TERM $$");
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.term_signal, SIGTERM);
  EXPECT_FALSE(killed.Succeeded());
  EXPECT_EQ(killed.ExitText(), "signal: terminated");
  EXPECT_EQ(Sh("exit 3").ExitText(), "exit status 3");

  // A start failure is an error, not a RunResult. A missing path gives ENOENT and a file without
  // execute bits gives EACCES, with the same text from RunCaptured and StartDetached.
  TempHome dir;
  WriteProgram(dir.Join("noexec"), 0644);
  struct Case {
    std::string path, text;
    int err;
  } cases[] = {
      {"/nonexistent/prog", "start /nonexistent/prog: No such file or directory", ENOENT},
      {dir.Join("noexec"), "start " + dir.Join("noexec") + ": Permission denied", EACCES},
  };
  for (const auto& c : cases) {
    auto r = RunCaptured(c.path, {"prog"});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text(), c.text);
    EXPECT_EQ(r.error().Errno(), c.err);
    auto d = StartDetached(c.path, {"prog"});
    ASSERT_FALSE(d) << c.path;
    EXPECT_EQ(d.error().Text(), c.text);
    EXPECT_EQ(d.error().Errno(), c.err);
  }
  ExpectNoChildLeft();
}

TEST(Exec, ReplacesTheProcessWithTheGivenEnvironmentAndKeepsBufferedOutput) {
  // The child's standard output is replaced by this pipe so the parent can read everything the
  // exec'd shell prints.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::fputs("buffered ", stdout);  // a pipe: held in stdio's buffer
    // The expected text "buffered the-name|b|unset" shows three things: Exec flushes stdio before
    // replacing the process, passes argv[0] as $0, and gives exactly the environment {A=b}, with
    // no HOME.
    auto r = Exec("/bin/sh",
                  {"the-name", "-c", "printf '%s|%s|%s' \"$0\" \"$A\" \"${HOME-unset}\"; exit 7"},
                  {"A=b"});
    // This runs only if Exec returned, which is a failure; exit 99 then fails the parent's check
    // for status 7.
    std::fprintf(stderr, "%s\n", r.error().Text().c_str());
    ::_exit(99);
  }
  ::close(out[1]);
  std::string got;
  char buf[256];
  // Reads until end of file, which comes once the child and its shell close the write end. The
  // parent closed its own copy above, or read would never return 0.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(got, "buffered the-name|b|unset");

  // A failed Exec returns to its caller, so it can be tried in the test process itself; its text
  // starts with exec rather than start.
  auto failed = Exec("/nonexistent/prog", {"prog"}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "exec /nonexistent/prog: No such file or directory");
  EXPECT_EQ(failed.error().Errno(), ENOENT);
}

TEST(StartDetached, RunsInItsOwnSessionOnDevNullAndLeavesNoChild) {
  TempHome dir;
  std::string marker = dir.Join("started");
  // Fields 1 and 6 of /proc/PID/stat are the process and its session.
  std::string script = "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                       "echo \"$pid $sid $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/2)\" > " +
                       marker + ".tmp && mv " + marker + ".tmp " + marker;
  // The script reports its pid, its session id and the targets of descriptors 0 and 2. It writes
  // to a .tmp file and renames it, so the marker only ever appears whole.
  ASSERT_TRUE(StartDetached("/bin/sh", {"sh", "-c", script}));
  ExpectNoChildLeft();  // the middle process is gone, the program is not ours
  // Polls every 20 ms for up to 10 seconds, since the detached program runs on its own schedule;
  // if it never writes, the check on pid below reports that it did not run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream line(ReadAll(marker));
  std::string pid, sid, in, err;
  line >> pid >> sid >> in >> err;
  EXPECT_FALSE(pid.empty()) << "the detached program did not run";
  // A pid equal to its session id means the process leads its own session, so the program was
  // started in a new one.
  EXPECT_EQ(pid, sid);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
}

TEST(KeepMemoryPrivate, MarksTheProcessNotDumpable) {
  // Forked so the change to the dumpable flag stays off the test runner; the child's exit code
  // carries the result of PR_GET_DUMPABLE back to the parent.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KeepMemoryPrivate();
    ::_exit(::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace sv::platform
