/*
 * Opens the file without blocking, checks its type, size and mode on the open descriptor, then
 * reads it into a Secret.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/private_file.hpp"
#include "platform/spawn_posix.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform {

Result<Secret> ReadPrivateFile(const std::string& path, size_t max_bytes) {
  // Non-blocking, so opening a FIFO with no writer does not wait; the
  // checks below then refuse it.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.open()) return std::unexpected(posix::Reason(errno));
  struct stat st {};
  // fstat works on the open descriptor, so the checks describe the very file that is read.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(posix::Reason(errno));
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (static_cast<size_t>(st.st_size) > max_bytes) {
    return Fail("larger than " + std::to_string(max_bytes) + " bytes");
  }
  // Any group or other bit fails: 0640 gives "mode 0640 lets others read or write it".
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Fail(std::string("mode ") + mode + " lets others read or write it (chmod 600 it)");
  }
  Secret bytes;
  // One byte past the limit is asked for, so a file that grew since fstat is caught: with
  // max_bytes 64 and 70 bytes present, got reaches 65 and the call fails.
  bytes.Resize(max_bytes + 1);
  size_t got = 0;
  while (got <= max_bytes) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, max_bytes + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(posix::Reason(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // It grew while it was read.
  if (got > max_bytes) return Fail("larger than " + std::to_string(max_bytes) + " bytes");
  bytes.Resize(got);
  return bytes;
}

}  // namespace sv::platform
