#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/child_stream.hpp"
#include "platform/spawn_posix.hpp"

namespace sv::platform {
namespace {

using posix::CArgs;
using posix::MakePipe;
using posix::SigpipeHeld;
using posix::SpawnActions;
using posix::SpawnAttributes;
using posix::SysError;
using posix::UniqueFd;

constexpr size_t kMaxErrBytes = 64 * 1024;

}  // namespace

Result<std::unique_ptr<ChildStream>> ChildStream::Start(const std::string& path,
                                                        const std::vector<std::string>& argv,
                                                        const std::vector<std::string>& env) {
  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
  SV_TRY(MakePipe(in_read, in_write));
  SV_TRY(MakePipe(out_read, out_write));
  SV_TRY(MakePipe(err_read, err_write));
  // A larger pipe for the output lets the child write, and this process
  // read, in long runs instead of waking each other for every 64 KiB;
  // where the system refuses, the default serves.
  ::fcntl(out_read.get(), F_SETPIPE_SZ, 1 << 20);
  SpawnActions actions;
  actions.Dup(in_read.get(), STDIN_FILENO);
  actions.Dup(out_write.get(), STDOUT_FILENO);
  actions.Dup(err_write.get(), STDERR_FILENO);
  auto args = CArgs(argv, path);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  SpawnAttributes attributes;
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), envp.data());
      rc != 0) {
    return std::unexpected(SysError("start " + path, rc));
  }
  std::unique_ptr<ChildStream> child(new ChildStream());
  child->pid_ = pid;
  // Only the child may hold its ends, or the reads would never see EOF.
  in_read.Close();
  out_write.Close();
  err_write.Close();
  // The descriptors change owner: the object closes them from here on.
  child->in_ = in_write.Release();
  child->out_ = out_read.Release();
  int err_fd = err_read.Release();
  // Reading standard error on a thread of its own keeps a chatty child
  // from filling that pipe while this process waits on the other.
  ChildStream* self = child.get();
  try {
    child->err_reader_ = std::thread([self, err_fd] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(err_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t room = kMaxErrBytes - std::min(kMaxErrBytes, self->err_.size());
        self->err_.append(buf, std::min(room, static_cast<size_t>(n)));
      }
      ::close(err_fd);
    });
  } catch (...) {
    ::close(err_fd);
    throw;
  }
  return child;
}

Status ChildStream::Write(std::string_view data) {
  SigpipeHeld held;
  while (!data.empty()) {
    ssize_t w = ::write(in_, data.data(), data.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int err = errno;
      if (err == EPIPE) held.NoteBrokenPipe();
      return std::unexpected(SysError("write", err));
    }
    data.remove_prefix(static_cast<size_t>(w));
  }
  return {};
}

void ChildStream::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

Result<size_t> ChildStream::Read(char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(out_, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SysError("read", errno));
    return static_cast<size_t>(n);
  }
}

void ChildStream::Kill() {
  if (!waited_) ::kill(pid_, SIGKILL);
}

RunResult ChildStream::Wait() {
  RunResult result;
  CloseInput();
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (!waited_) {
    posix::RecordEnd(posix::WaitFor(pid_), result);
    waited_ = true;
  }
  // The child's end closes when it exits (or its own children do).
  if (err_reader_.joinable()) err_reader_.join();
  result.err = err_;
  return result;
}

ChildStream::~ChildStream() {
  if (!waited_) {
    // Abandoned half way (a failure elsewhere): the child has nothing
    // more to give, so it is ended rather than waited for.
    Kill();
    Wait();
  } else if (err_reader_.joinable()) {
    err_reader_.join();
  }
}

}  // namespace sv::platform
