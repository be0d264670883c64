/*
 * Copies a value to the clipboard and, unless told not to, starts a detached copy of sv under the
 * hidden clearer command. That child gets the delay on its command line and the value on standard
 * input. It then sleeps and clears the clipboard only if it still holds the same value.
 */
#include "cmd/secrets/clipboard.hpp"

#include <thread>

#include "cmd/cli/duration.hpp"
#include "cmd/cli/output.hpp"
#include "platform/process.hpp"
#include "platform/secret_process.hpp"
#include "platform/standard_input.hpp"
#include "util/secret.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kClearerName = "__clear-clipboard";

// Whole seconds, rounded up, so a clearer never comes sooner than said.
std::string secondsText(std::chrono::nanoseconds d) {
  // For example, 1.5 s shows as "2 s" and 45 s shows as "45 s".
  auto seconds = std::chrono::ceil<std::chrono::seconds>(d).count();
  return std::to_string(seconds) + " s";
}

// A fresh sv, holding nothing but the value, handed over on a pipe: the
// process that unlocked the vault is gone long before the clipboard clears.
Status startClearer(const Secret& value, std::chrono::nanoseconds after) {
  SV_ASSIGN(std::string self, platform::ExecutablePath());
  // The delay goes to the child in whole nanoseconds, so it is passed on without rounding.
  std::string delay = std::to_string(after.count()) + "ns";
  return platform::StartDetachedWithSecret(self, {self, kClearerName, delay}, value);
}

}  // namespace

Result<std::chrono::nanoseconds> parseClearAfter(const std::string& text) {
  auto after = parseDuration(text);
  // Zero passes and means never clear; a negative or unparsable value fails.
  if (!after || after->count() < 0) return Fail("invalid --clear-after " + Quote(text) + ": want a duration such as 45s or 2m, or 0");
  return *after;
}

Status copyToClipboard(const platform::ClipboardTool& tool, const std::string& key, const std::string& value,
                       std::chrono::nanoseconds clear_after) {
  Secret text(value);
  if (auto copied = platform::CopyToClipboard(tool, text); !copied) return Wrap("copying to the clipboard", copied.error());
  if (clear_after.count() == 0) {
    Err("Copied " + key + " to the clipboard.\n");
    return {};
  }
  if (auto started = startClearer(text, clear_after); !started) {
    // The clipboard is emptied on a best-effort basis and any failure there is ignored, so the
    // error returned is the clearer's.
    std::ignore = platform::ClearClipboard(tool);
    return Wrap("starting the clipboard clearer", started.error());
  }
  Err("Copied " + key + " to the clipboard; it clears in " + secondsText(clear_after) + ".\n");
  return {};
}

std::unique_ptr<Command> newClearClipboardCmd() {
  auto cmd = std::make_unique<Command>(std::string(kClearerName) + " DURATION",
                                       "Clear the clipboard later if it still holds the value on standard input");
  cmd->hidden = true;
  cmd->args = Args::Exact(1);
  cmd->run = [](Command&, const std::vector<std::string>& args) -> Status {
    SV_ASSIGN(auto after, parseClearAfter(args[0]));
    // The value, at most kMaxValueBytes, and the tool are both obtained before the sleep, so a
    // failure in either ends the clearer at once. A failed clipboard read after the sleep also
    // returns without clearing.
    SV_ASSIGN(Secret value, platform::ReadStandardInputSecret(vault::kMaxValueBytes));
    SV_ASSIGN(auto tool, platform::FindClipboardTool());
    std::this_thread::sleep_for(after);
    // Something copied meanwhile is the user's: left alone.
    SV_ASSIGN(Secret now, platform::ReadClipboard(tool));
    if (now == value) SV_TRY(platform::ClearClipboard(tool));
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
