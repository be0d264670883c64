// End-to-end harness: runs the real sv binary with a fresh HOME in a
// temporary directory and a pseudo-terminal as standard input, so prompts
// are answered as a person would: each answer is typed only after its
// prompt has appeared. Standard output and standard error are captured
// apart (or standard output goes to the terminal too, when asked).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sv::e2e {

// A temporary directory with home/ (the HOME) and work/ (the default working
// directory), removed with everything in it at destruction.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Root() const { return root_; }
  const std::string& Home() const { return home_; }
  const std::string& Work() const { return work_; }
  std::string VaultPath() const { return home_ + "/.sorvane/vault.json"; }

  // Paths relative to Work() unless absolute.
  std::string Path(const std::string& rel) const;
  void WriteFile(const std::string& rel, const std::string& content) const;
  std::string ReadFile(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  void MakeDir(const std::string& rel) const;

  // Extra environment for every process started in this sandbox.
  std::map<std::string, std::string> env;

 private:
  std::string root_, home_, work_;
};

struct Options {
  std::string program;        // default: the sv binary under test
  std::string cwd;            // default: the sandbox's work directory
  bool stdout_tty = false;    // standard output to the terminal as well
  bool stderr_tty = false;    // standard error to the terminal too (Stderr() stays empty)
  bool stdin_tty = true;      // false: standard input is /dev/null
  // Standard input a pipe carrying these bytes and then its end; the
  // process then has no controlling terminal (as under a CI runner), unless
  // tty_controls keeps the terminal as its /dev/tty.
  std::optional<std::string> stdin_data;
  bool tty_controls = false;
  std::map<std::string, std::string> env;
};

class Process {
 public:
  Process(const Sandbox& box, const std::vector<std::string>& args, Options opts = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits until text appears on the terminal or standard error after the
  // previous match. Fails on timeout or when the process ended without it,
  // saying what was awaited and showing the screen so far. A prompt comes
  // within a key derivation or two, well inside the default.
  ::testing::AssertionResult Expect(const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Types a line and Enter (a carriage return, as a terminal sends it).
  void Send(const std::string& line);
  void SendRaw(const std::string& bytes);
  void Signal(int sig);
  // Closes the terminal (the user's terminal going away).
  void CloseTerminal();
  // The terminal's current local modes: echo and line editing on?
  bool TerminalEchoes() const;
  bool TerminalCanonical() const;
  // Waits for the exit and returns the status (128+N for a signal N). At the
  // limit the process is killed and the test fails with the screen so far:
  // a process still running then is most often waiting for an answer.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }
  // Everything the terminal showed (echoed input included).
  const std::string& Terminal() const { return tty_; }
  // Stderr and terminal output in arrival order, for Expect and messages.
  const std::string& Screen() const { return screen_; }

 private:
  void Pump(std::chrono::milliseconds wait);

  std::string command_;  // for messages: "sv -p app get K"
  pid_t pid_ = -1;
  int master_ = -1, out_fd_ = -1, err_fd_ = -1;
  bool master_eof_ = false;
  std::string out_, err_, tty_, screen_;
  size_t cursor_ = 0;
  std::optional<int> status_;
  std::thread feeder_;  // writes Options::stdin_data
};

// Runs to completion, answering each (prompt, answer) pair in order.
struct Outcome {
  int status;
  std::string out, err, screen;
};
Outcome RunSv(const Sandbox& box, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& dialog = {}, Options opts = {});

// Creates the vault with the given master password by setting one secret.
void CreateVault(const Sandbox& box, const std::string& password, const std::string& project,
                 const std::string& key, const std::string& value);

}  // namespace sv::e2e
