/*
 * Reads standard input in 64 KiB chunks into a Secret, stopping once max_bytes + 1 bytes are held.
 * The plain-string reader takes the same path.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/standard_input.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform {

Result<Secret> ReadStandardInputSecret(size_t max_bytes) {
  Secret text;
  char buf[65536];
  while (text.size() <= max_bytes) {
    // This caps the total at max_bytes + 1. With max_bytes 10, at most 11 bytes are read, and the
    // loop then ends since 11 > 10.
    size_t want = std::min(sizeof buf, max_bytes + 1 - text.size());
    ssize_t n = ::read(STDIN_FILENO, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      // The stack buffer held secret bytes, so it is wiped on both exits.
      Wipe(buf, sizeof buf);
      return std::unexpected(posix::SysError("read standard input", err));
    }
    if (n == 0) break;
    text.Append(std::string_view(buf, static_cast<size_t>(n)));
  }
  Wipe(buf, sizeof buf);
  return text;
}

Result<std::string> ReadStandardInput(size_t max_bytes) {
  // Read through the zeroing buffer, so that growing leaves no copy behind.
  SV_ASSIGN(Secret text, ReadStandardInputSecret(max_bytes));
  return std::string(text.View());
}

}  // namespace sv::platform
