// Running a program whose standard output and standard error come back to
// this process through two pipes, kept apart, and are passed on to this
// process's own streams through a filter, as they come. Standard input and
// the environment given are the program's; it sees pipes, not a terminal.
//
// While it runs, INT, TERM, HUP and QUIT sent to this process are sent on
// to the program. Those the terminal sends to the whole foreground group
// reach the program by themselves and are not sent twice. One relay at a
// time, from the main thread: the signal handlers are process-wide.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "util/error.hpp"

namespace sv::platform {

// What stands between one of the program's streams and ours.
class StreamFilter {
 public:
  virtual ~StreamFilter() = default;
  // Appends to out the bytes that may go out now for these that came in;
  // the filter may hold some back until more come. The relay hands the
  // same out buffer each time, emptied, so that no read costs an
  // allocation.
  virtual void Pass(std::string_view bytes, std::string& out) = 0;
  // Appends everything held back, to go out now.
  virtual void Release(std::string& out) = 0;
  virtual bool Holding() const = 0;
};

// Starts the program at path (no search) with argv (argv[0] included) and
// exactly env, relays its two streams through the filters, and waits for
// it. What a filter holds back goes out after `hold` without more bytes on
// that stream, and at its end. A stream the program closes early is simply
// over; one that this process can no longer write to (a closed pipe) is
// closed towards the program as well, as if it wrote there itself. Returns
// how the program ended; fails with `start PATH: REASON` when it cannot be
// started.
Result<RunResult> RunRelayed(const std::string& path, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, StreamFilter& out, StreamFilter& err,
                             std::chrono::milliseconds hold);

}  // namespace sv::platform
