// The process environment: home and working directories, host name,
// environment variables and the clock. Safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace sv::platform {

// HOME, else the password database entry of the user.
Result<std::string> HomeDir();
Result<std::string> WorkingDir();
Result<std::string> Hostname();
std::optional<std::string> Getenv(const std::string& name);

using Clock = std::chrono::system_clock;
Clock::time_point Now();

// "15:04:05" in the local time zone.
std::string LocalClockTime(Clock::time_point t);
// "2006-01-02T15-04-05" in the local time zone (backup file names).
std::string LocalFileStamp(Clock::time_point t);
// RFC 3339 in UTC with whole seconds: "2025-06-01T10:15:30Z".
std::string UtcRfc3339(Clock::time_point t);
// Parses any RFC 3339 time; nullopt when it does not parse.
std::optional<Clock::time_point> ParseRfc3339(const std::string& text);

}  // namespace sv::platform
