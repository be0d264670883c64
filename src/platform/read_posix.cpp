#include "platform/read_posix.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/memory.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform::posix {

Error NotRegular(const std::string& path) { return PathFailure("read", path, "not a regular file"); }

Status ReadToEnd(int fd, int64_t expected, int64_t max_bytes, const std::string& path, std::string& buffer,
                 size_t have) {
  // A regular file reads short only at its end (or when a signal cuts the
  // call short), so a first read that brings exactly the expected size is
  // the whole file; any other count is read on to the end. The buffer is
  // not cleared of what it holds beyond the bytes read: what is kept is
  // what read() wrote.
  buffer.resize(have);  // growing it then copies nothing more than that
  const size_t before = buffer.capacity();
  const auto limit = static_cast<size_t>(max_bytes) + 1;
  const auto size = static_cast<size_t>(std::max<int64_t>(expected, 0));
  size_t capacity = std::min(std::max(size, have) + 1, limit);
  size_t got = have;
  int read_errno = 0;
  bool at_end = false;
  for (bool first = true;; first = false) {
    buffer.resize_and_overwrite(capacity, [&](char* data, size_t room) {
      // Fresh room is mapped in one call rather than a fault a page.
      if (got == have && room > before) {
        PreferLargePages(data, room);
        Prefault(data + have, room - have);
      }
      while (got < room) {
        ssize_t n = ::read(fd, data + got, room - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          read_errno = errno;
          break;
        }
        if (n == 0) {
          at_end = true;
          break;
        }
        got += static_cast<size_t>(n);
        if (first && got == size) {
          at_end = true;
          break;
        }
      }
      return got;
    });
    if (read_errno != 0) return std::unexpected(PathError("read", path, read_errno));
    if (got > static_cast<size_t>(max_bytes)) {
      return std::unexpected(PathFailure("read", path, "file too large"));
    }
    if (at_end) return {};
    capacity = std::min<size_t>(std::max<size_t>(capacity * 2, 4096), limit);
  }
}

}  // namespace sv::platform::posix
