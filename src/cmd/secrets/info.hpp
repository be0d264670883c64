// Display helpers of the status report.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/secrets/project.hpp"

namespace sv::cmd {

// "%.1f MB" from 1 MiB, "%d B" below 1 KiB, "%.1f KB" between.
std::string fmtSize(int64_t n);
// "--project flag", ".sorvane file", "directory name" or "fallback".
std::string resolveProjectSource(const GlobalOptions& globals);

}  // namespace sv::cmd
