// `get --copy`: a value put on the clipboard, and the detached clearer that
// empties the clipboard after a while if it still holds that value. One
// thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cmd/cli/command.hpp"
#include "platform/clipboard.hpp"
#include "util/error.hpp"

namespace sv::cmd {

inline constexpr std::chrono::seconds kDefaultClearAfter{45};

// What --clear-after asks for: a duration of zero or more (zero: never).
Result<std::chrono::nanoseconds> parseClearAfter(const std::string& text);

// Puts value on the clipboard with tool and, unless clear_after is zero,
// starts the clearer, then says so on standard error. A clearer that
// cannot be started is an error: the value would stay on the clipboard.
Status copyToClipboard(const platform::ClipboardTool& tool, const std::string& key, const std::string& value,
                       std::chrono::nanoseconds clear_after);

}  // namespace sv::cmd
