// Random bytes from the operating system's cryptographically secure source.
// Safe from any thread.
#pragma once

#include <string>

#include "util/error.hpp"

namespace sv::platform {

Result<std::string> SecureRandom(size_t n);

}  // namespace sv::platform
