// Standard input read to its end, for a value or a file piped into a
// command. The descriptor is the process's own: one reader at a time.
#pragma once

#include <cstddef>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::platform {

// Everything on standard input up to its end, or its first max_bytes + 1
// bytes when there is more (the caller tells by the size; reading stops
// there, so an endless stream cannot fill memory). A terminal is read as
// `cat` reads it: line by line until Ctrl+D. Fails with "read standard
// input: REASON" and the system's errno.
Result<std::string> ReadStandardInput(size_t max_bytes);
// The same into a zeroing buffer, for a secret handed over on a pipe.
Result<Secret> ReadStandardInputSecret(size_t max_bytes);

}  // namespace sv::platform
