// Durations as users type them ("8h", "4h30m", "1.5h", "90m") and as sv
// shows them ("7h 59m"). Pure functions.
#pragma once

#include <chrono>
#include <string>

#include "util/error.hpp"

namespace sv::cmd {

// One or more decimal numbers, each with an optional fraction and a unit
// (h, m, s, ms, us, µs, ns), optionally signed; "0" alone is allowed.
Result<std::chrono::nanoseconds> parseDuration(const std::string& text);
// Rounded to the minute: "7h 59m", "8h", "45m", "0m".
std::string fmtDuration(std::chrono::nanoseconds d);

}  // namespace sv::cmd
