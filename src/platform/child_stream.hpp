// A child process read and written as streams: its standard input and
// output are pipes this process feeds and drains as it goes, so that an
// answer far larger than memory should hold (every file version of a
// repository, from `git cat-file --batch`) never sits whole in memory. Its
// standard error is collected apart, up to a limit, by a thread of its own,
// so a child that writes much there cannot stall.
//
// Threads: one thread may write (Write, CloseInput) while another reads;
// each side is for one thread at a time. Wait and the destructor belong to
// the thread that owns the object, once no Write or Read is under way.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "util/error.hpp"

namespace sv::platform {

class ChildStream {
 public:
  // Starts the program at path (no search) with argv (argv[0] included)
  // and exactly env ("NAME=value" entries). Fails with `start PATH: REASON`
  // and the system's errno when it cannot be started.
  static Result<std::unique_ptr<ChildStream>> Start(const std::string& path, const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env);

  // A child still running is killed and reaped; nothing lingers.
  ~ChildStream();
  ChildStream(const ChildStream&) = delete;
  ChildStream& operator=(const ChildStream&) = delete;

  // Writes all of data to the child's input. Fails with `write: REASON`
  // (EPIPE when the child no longer reads); a child that stops reading
  // never raises SIGPIPE in this process.
  Status Write(std::string_view data);
  // Ends the child's input.
  void CloseInput();

  // Reads up to size bytes of the child's output into buf; 0 at its end.
  // Fails with `read: REASON`.
  Result<size_t> Read(char* buf, size_t size);

  // Ends the child at once (SIGKILL), when it is still to be waited for.
  void Kill();

  // Closes the pipes, waits for the child and returns how it ended, with
  // what it wrote on standard error (at most the first 64 KiB) in err.
  RunResult Wait();

 private:
  ChildStream() = default;

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::thread err_reader_;
  std::string err_;
  bool waited_ = false;
};

}  // namespace sv::platform
