// Byte-for-byte copies of the encrypted vault file, made durably: the copy
// is written beside the destination, flushed to disk and renamed into
// place, so the destination is always either the old file or the whole copy.
#pragma once

#include <string>

#include "util/error.hpp"

namespace sv::cmd {

Status copyFile(const std::string& src, const std::string& dst);
bool fileExists(const std::string& path);

}  // namespace sv::cmd
