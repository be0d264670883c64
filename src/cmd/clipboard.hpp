// `get --copy`: a value put on the clipboard, and the detached clearer that
// empties the clipboard after a while if it still holds that value. One
// thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cmd/command.hpp"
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

// The hidden command the clearer runs as: it reads the value on standard
// input, waits, and empties the clipboard only if it still holds the value.
std::unique_ptr<Command> newClearClipboardCmd();

}  // namespace sv::cmd
