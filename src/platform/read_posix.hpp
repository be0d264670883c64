// The read loop shared by the file readers of this package. Internal to
// src/platform; safe from any thread, each on its own descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix_error.hpp"
#include "util/error.hpp"

namespace sv::platform::posix {

// Replaces buffer's content by what fd holds from its offset to the end,
// keeping the buffer's capacity. `expected` is the size fstat gave: a
// first read that brings exactly that much is taken as the whole file, and
// one byte past it tells a file that grew. With `have`, the first `have`
// bytes of buffer were read from fd already and fd stands after them.
// Fails with "read PATH: file too large" past max_bytes, or with the
// system's reason ("read PATH: ...").
Status ReadToEnd(int fd, int64_t expected, int64_t max_bytes, const std::string& path, std::string& buffer,
                 size_t have = 0);

// "read path: not a regular file".
Error NotRegular(const std::string& path);

}  // namespace sv::platform::posix
