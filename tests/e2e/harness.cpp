/*
 * Runs sv, or another program, as a child in a throwaway directory tree with a pseudo-terminal and
 * pipes attached, so a test can read its output and type answers. Sandbox creates and later
 * removes that tree. Process forks the child with an environment it builds itself; Pump gathers
 * pipe and terminal output into buffers, Expect searches those buffers from a cursor that only
 * moves forward, and Wait reaps the child and drains what is left. RunSv chains these: Expect each
 * prompt, Send its answer, then Wait.
 */
#include "e2e/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace sv::e2e {
namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX with a unique name and creates the directory, so tests
// running in parallel never share a root.
Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "sv-e2e-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  home_ = root_ + "/home";
  work_ = root_ + "/work";
  fs::create_directories(home_);
  fs::create_directories(work_);
}

// Errors go into ec and are ignored, so the destructor never throws.
Sandbox::~Sandbox() {
  std::error_code ec;
  // Tests may leave read-only files or directories behind; make them removable.
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Adds owner read, write and search to every entry, so remove_all can enter and empty
    // directories a test made read-only.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string Sandbox::Path(const std::string& rel) const {
  // An absolute path is kept unchanged; anything else, the empty string included, goes under
  // work/, so "" gives work_ + "/".
  return !rel.empty() && rel[0] == '/' ? rel : work_ + "/" + rel;
}

void Sandbox::WriteFile(const std::string& rel, const std::string& content) const {
  fs::path p = Path(rel);
  // Missing parent directories are created first, so a nested name such as "a/b.env" can be
  // written directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string Sandbox::ReadFile(const std::string& rel) const {
  // A missing file yields an empty string, not an error.
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Sandbox::Exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::symlink_status(Path(rel), ec).type() != fs::file_type::not_found && !ec;
}

void Sandbox::MakeDir(const std::string& rel) const { fs::create_directories(Path(rel)); }

Process::Process(const Sandbox& box, const std::vector<std::string>& args, Options opts) {
  int slave = -1;
  // The parent keeps master_ to read and type; the slave end becomes the child's terminal.
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  // in stays {-1, -1} unless stdin_data asks for a pipe.
  int out[2], err[2], in[2] = {-1, -1};
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  if (opts.stdin_data && ::pipe(in) != 0) throw std::runtime_error("pipe");

  // The child does not inherit the caller's environment; later layers override earlier ones: these
  // defaults, then TZ, then box.env, then opts.env.
  std::map<std::string, std::string> env = {
      {"HOME", box.Home()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"TERM", "dumb"},
      {"LANG", "C.UTF-8"}};
  if (const char* tz = std::getenv("TZ")) env["TZ"] = tz;
  for (const auto& [k, v] : box.env) env[k] = v;
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  // envp and argv point into env_text and arg_text, which stay alive until execve in the child.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {opts.program.empty() ? SV_BINARY : opts.program};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  for (auto& a : arg_text) argv.push_back(a.data());
  command_ = opts.program.empty() ? "sv" : fs::path(opts.program).filename().string();
  for (const auto& a : args) command_ += " " + a;
  argv.push_back(nullptr);
  // A relative cwd is resolved under work/ just like Path.
  std::string cwd = opts.cwd.empty() ? box.Work() : box.Path(opts.cwd);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    // After setsid the child has no controlling terminal; a piped stdin leaves it that way unless
    // tty_controls attaches the slave.
    if (opts.stdin_data) {
      if (opts.tty_controls) ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
    } else if (opts.stdin_tty) {
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
    } else {
      // Standard input reads end-of-file at once.
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    }
    ::dup2(opts.stdout_tty ? slave : out[1], 1);
    ::dup2(opts.stderr_tty ? slave : err[1], 2);
    // With 0, 1 and 2 duplicated, the originals are closed, so the child holds no extra
    // descriptors, the master included.
    for (int fd : {slave, master_, out[0], out[1], err[0], err[1]}) ::close(fd);
    // Distinct codes let Wait's status tell a failing chdir (126) from a failing execve (127).
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps only the read ends; their write ends were closed above, so end-of-file
  // arrives once the child closes its own.
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (opts.stdin_data) {
    ::close(in[0]);
    // On a thread of its own: a large input fills the pipe before the
    // program reads it, and the program may first ask on the terminal.
    feeder_ = std::thread([fd = in[1], data = *opts.stdin_data] {
      ::signal(SIGPIPE, SIG_IGN);
      // write may accept less than asked, hence the loop; it stops at the first error, such as
      // EPIPE after the child closed its input, and closing fd then gives the child end-of-file.
      size_t done = 0;
      while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
}

// A child nobody waited for is killed and reaped, so nothing outlives the test.
Process::~Process() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  // Joined before descriptors close; once the child is dead its pipe has no reader, so the
  // feeder's writes fail and it ends.
  if (feeder_.joinable()) feeder_.join();
  for (int fd : {master_, out_fd_, err_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Polls for up to wait and reads at most one 8 KiB chunk from each ready descriptor per call.
void Process::Pump(std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  if (master_ >= 0 && !master_eof_) fds.push_back({master_, POLLIN, 0});
  for (int fd : {out_fd_, err_fd_}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  // With every source closed it still sleeps, so loops in Expect and Wait keep their pace instead
  // of spinning.
  if (fds.empty()) {
    std::this_thread::sleep_for(wait);
    return;
  }
  // Timeout or poll error: nothing is read this round.
  if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
  for (auto& p : fds) {
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[8192];
    ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) {
      // The terminal reports EIO once the child has closed it: stop polling
      // it, but keep it open so its modes can still be read.
      if (p.fd == master_) master_eof_ = true;
      if (p.fd == out_fd_) out_fd_ = (::close(out_fd_), -1);
      if (p.fd == err_fd_) err_fd_ = (::close(err_fd_), -1);
      continue;
    }
    std::string chunk(buf, static_cast<size_t>(n));
    // Standard output goes only to out_, never into screen_, so Expect cannot match text printed
    // there; standard error and terminal output share screen_ in arrival order.
    if (p.fd == out_fd_) {
      out_ += chunk;
    } else if (p.fd == err_fd_) {
      err_ += chunk;
      screen_ += chunk;
    } else {
      tty_ += chunk;
      screen_ += chunk;
    }
  }
}

namespace {

// 1500 ms prints as "1.5 s".
std::string Seconds(std::chrono::milliseconds d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(d.count()) / 1000);
  return buf;
}

}  // namespace

::testing::AssertionResult Process::Expect(const std::string& text,
                                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searching from cursor_ means each match must lie after the previous one; awaiting the same
    // prompt twice needs it to appear twice.
    if (auto pos = screen_.find(text, cursor_); pos != std::string::npos) {
      cursor_ = pos + text.size();
      return ::testing::AssertionSuccess();
    }
    std::string why;
    if (std::chrono::steady_clock::now() > deadline) {
      why = " did not appear within " + Seconds(timeout);
    } else if ((master_ < 0 || master_eof_) && err_fd_ < 0 && out_fd_ < 0) {
      why = " never appeared: the process closed its output";
    }
    if (!why.empty()) {
      return ::testing::AssertionFailure() << command_ << ": awaited \"" << text << "\", which"
                                           << why << "; screen so far:\n" << screen_;
    }
    Pump(std::chrono::milliseconds(50));
  }
}

void Process::SendRaw(const std::string& bytes) {
  // The write result is ignored; after CloseTerminal nothing is sent.
  if (master_ >= 0) std::ignore = ::write(master_, bytes.data(), bytes.size());
}

void Process::Send(const std::string& line) { SendRaw(line + "\r"); }

void Process::Signal(int sig) { ::kill(pid_, sig); }

bool Process::TerminalEchoes() const {
  termios t{};
  // Read on the master side, so the modes the child set remain visible; false once the terminal is
  // closed.
  return master_ >= 0 && ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO);
}

bool Process::TerminalCanonical() const {
  termios t{};
  return master_ >= 0 && ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON);
}

void Process::CloseTerminal() {
  if (master_ >= 0) master_ = (::close(master_), -1);
}

int Process::Wait(std::chrono::milliseconds timeout) {
  // The status is cached, so a second Wait, or one after RunSv's kill, returns at once.
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int st = 0;
  for (;;) {
    // WNOHANG keeps Pump reading while waiting, so a child blocked on a full pipe can still
    // finish.
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      ADD_FAILURE() << command_ << ": did not end within " << Seconds(timeout)
                    << " and was killed (waiting for an answer?); screen so far:\n" << screen_;
      break;
    }
    Pump(std::chrono::milliseconds(20));
  }
  // Drain what is still buffered in the pipes and the terminal: a child
  // that wrote to its terminal just before it ended may have left output
  // there after both pipes were closed.
  for (int i = 0; i < 50 && (out_fd_ >= 0 || err_fd_ >= 0 || (master_ >= 0 && !master_eof_)); ++i) {
    Pump(std::chrono::milliseconds(20));
  }
  // A normal exit gives its code, e.g. 1; a signal gives 128 plus its number, so the SIGKILL above
  // yields 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return *status_;
}

Outcome RunSv(const Sandbox& box, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& dialog, Options opts) {
  Process p(box, args, opts);
  for (const auto& [prompt, answer] : dialog) {
    // Stops at the first prompt that does not appear; its message becomes the test failure.
    if (auto seen = p.Expect(prompt); !seen) {
      ADD_FAILURE() << seen.message();
      // What follows would only wait at a prompt nobody answers.
      p.Signal(SIGKILL);
      break;
    }
    p.Send(answer);
  }
  int status = p.Wait();
  return {status, p.Stdout(), p.Stderr(), p.Screen()};
}

void CreateVault(const Sandbox& box, const std::string& password, const std::string& project,
                 const std::string& key, const std::string& value) {
  // A new vault asks for the password twice; ASSERT_EQ failing here returns only from CreateVault,
  // and the calling test goes on.
  auto r = RunSv(box, {"--project", project, "set", key, value},
               {{"Set master password: ", password}, {"Confirm master password: ", password}});
  ASSERT_EQ(r.status, 0) << r.screen;
}

}  // namespace sv::e2e
