// The one shape of a system call's failure in this package: the context
// ("open /x", "pipe") wrapping the system's reason, which keeps errno. So
// Text() reads "open /x: No such file or directory", Root() is the bare
// reason (the scan report names the path itself), and IsNotFound and
// IsExists find the errno anywhere in the chain. Internal to src/platform;
// safe from any thread.
#pragma once

#include <string>

#include "util/error.hpp"

namespace sv::platform::posix {

// The system's reason for err alone.
Error Reason(int err);
// "context: reason".
Error SysError(const std::string& context, int err);
// "op path: reason".
Error PathError(const std::string& op, const std::string& path, int err);
// "op path: why", for a failure the system did not report (a file too
// large, not a regular file).
Error PathFailure(const std::string& op, const std::string& path, const std::string& why);

}  // namespace sv::platform::posix
