/*
 * Registers get, which prints a secret or puts it on the clipboard. The delivery is settled first.
 * The value then comes from an open session if there is one, and otherwise from the unlocked
 * vault.
 */
#include <chrono>
#include <optional>

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/clipboard.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"

namespace sv::cmd {
namespace {

// Holds the raw flag values; clear_after stays as text until chooseDelivery parses it.
struct GetOptions {
  bool copy = false;
  std::string clear_after;
};

// Where the value goes: standard output exactly as stored (no line feed
// after it), or the clipboard.
struct Delivery {
  // When this is empty, the value goes to standard output.
  std::optional<platform::ClipboardTool> clipboard;
  std::chrono::nanoseconds clear_after{};

  Status Give(const std::string& key, const std::string& value) const {
    if (clipboard) return copyToClipboard(*clipboard, key, value, clear_after);
    Out(value);
    return {};
  }
};

// Asked before the vault is opened, so that no password is typed for a
// copy that cannot happen.
Result<Delivery> chooseDelivery(const GetOptions& opts) {
  Delivery to;
  if (!opts.copy) return to;
  // A bad --clear-after fails before any clipboard tool is looked for.
  SV_ASSIGN(to.clear_after, parseClearAfter(opts.clear_after));
  SV_ASSIGN(to.clipboard, platform::FindClipboardTool());
  return to;
}

}  // namespace

std::unique_ptr<Command> newGetCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("get KEY", "Print a secret value");
  cmd->args = Args::Exact(1);
  // Shared with the run lambda, so the flag targets stay alive as long as the command does.
  auto opts = std::make_shared<GetOptions>();
  cmd->BoolFlag(&opts->copy, "copy", 0,
                "put the value on the clipboard instead of printing it (wl-copy, xclip or xsel)");
  // The default text is built from kDefaultClearAfter, giving "45s".
  cmd->StringFlag(&opts->clear_after, "clear-after", 0, std::to_string(kDefaultClearAfter.count()) + "s",
                  "with --copy: clear the clipboard after this long if it still holds the value (0: never)");
  cmd->run = [&globals, opts](Command&, const std::vector<std::string>& args) -> Status {
    std::string key = normalizeKeyInput(args[0]);
    std::string project = resolveProject(globals);
    SV_ASSIGN(Delivery to, chooseDelivery(*opts));
    auto not_found = [&] {
      return Fail("key " + Quote(key) + " not found in project " + Quote(project));
    };
    // When a session is present it is the only source: a key missing there fails without falling
    // back to the vault and its password prompt.
    if (auto secrets = trySession(globals)) {
      auto it = secrets->find(key);
      if (it == secrets->end()) return not_found();
      return to.Give(key, it->second);
    }
    SV_ASSIGN(Unlocked u, unlockVault(globals));
    auto [value, found] = u.vault->Get(project, key);
    if (!found) return not_found();
    return to.Give(key, value);
  };
  return cmd;
}

}  // namespace sv::cmd
