/*
 * Builds the errors declared in posix_error.hpp: strerror's text keeping its errno, wrapped by a
 * context such as "op path"; PathFailure carries no errno.
 */
#include "platform/posix_error.hpp"

#include <cstring>

namespace sv::platform::posix {

Error Reason(int err) { return Error::System(std::strerror(err), err); }

Error SysError(const std::string& context, int err) { return Error::Wrap(context, Reason(err)); }

Error PathError(const std::string& op, const std::string& path, int err) {
  return SysError(op + " " + path, err);
}

Error PathFailure(const std::string& op, const std::string& path, const std::string& why) {
  return Error::Wrap(op + " " + path, Error(why));
}

}  // namespace sv::platform::posix
