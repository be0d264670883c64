/*
 * Fills a string of n bytes from getrandom, calling it again after short reads and after EINTR
 * until all n are filled; any other error fails with getrandom's reason.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/random.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform {

Result<std::string> SecureRandom(size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::SysError("getrandom", errno));
    }
    done += static_cast<size_t>(got);
  }
  return out;
}

}  // namespace sv::platform
