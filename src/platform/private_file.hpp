// Reading a small file that holds a secret (a master password kept for
// unattended use) into a zeroing buffer, only when the file is private:
// a regular file that no one but its owner may read or write. Safe from
// any thread.
#pragma once

#include <cstddef>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::platform {

// The file's bytes. Fails, at once and without reading, for anything but
// a regular file ("not a regular file": a FIFO is never waited on), for
// one over max_bytes ("larger than N bytes"), and for one whose mode lets
// its group or others in ("mode 0644 lets others read or write it (chmod
// 600 it)"); a file that cannot be opened fails with the system's reason
// alone ("No such file or directory"), carrying its errno.
Result<Secret> ReadPrivateFile(const std::string& path, size_t max_bytes);

}  // namespace sv::platform
