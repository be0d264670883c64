/*
 * Registers info, which prints the project and where its name came from, the vault path and size,
 * and the session, keychain and secret-count status. It also shows the working directory's project
 * file. All of this goes to standard error, followed by a project hint.
 */
#include "cmd/secrets/info.hpp"

#include <cstdio>

#include "cmd/cli/commands.hpp"
#include "cmd/cli/duration.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/inject/hints.hpp"
#include "cmd/secrets/keychain.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {

// Checks in order: the --project flag, then whether the working directory can be read, then
// whether a project file is found from it.
std::string resolveProjectSource(const GlobalOptions& globals) {
  if (!globals.project.empty()) return "--project flag";
  auto cwd = platform::WorkingDir();
  if (!cwd) return "fallback";
  if (!findProjectFile(*cwd)) return "directory name";
  return ".sorvane file";
}

// For example, 512 gives "512 B", 1536 gives "1.5 KB" and 3145728 gives "3.0 MB". 1048575 stays in
// the KB branch and rounds to "1024.0 KB".
std::string fmtSize(int64_t n) {
  char buf[64];
  if (n >= 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / 1024 / 1024);
  } else if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(n) / 1024);
  }
  return buf;
}

std::unique_ptr<Command> newInfoCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("info", "Show current project, vault, and session status");
  cmd->args = Args::None();
  auto keychain = std::make_shared<bool>(false);
  cmd->BoolFlag(keychain.get(), "keychain", 'k', "read master password from the keyring (no prompt)");
  cmd->run = [&globals, keychain](Command&, const std::vector<std::string>&) -> Status {
    std::string project = resolveProject(globals);
    std::string source = resolveProjectSource(globals);
    Err("\n  sv \xC2\xB7 local secret manager\n");
    Err("  " + RuleLine(41) + "\n");
    Err("  Project   : " + project + "  (" + source + ")\n");

    // A vault path that cannot be resolved is shown as an empty string rather than failing the
    // command.
    std::string path = resolveVaultPath(globals).value_or("");
    auto st = platform::Stat(path);
    bool vault_exists = st.has_value();
    if (!vault_exists) {
      Err("  Vault     : " + path + "  (not created yet)\n");
    } else {
      Err("  Vault     : " + path + "  (" + fmtSize(st->size) + ")\n");
    }

    vault::SessionStatus session = vault::SessionInfo(sessionOf(globals, project));
    if (session.active) {
      Err("  Session   : open \xC2\xB7 expires " + platform::LocalClockTime(session.expires) + "  (" +
          fmtDuration(session.expires - platform::Now()) + " remaining)\n");
    } else {
      Err("  Session   : none  (run: sv open)\n");
    }
    Err(std::string("  Keychain  : ") + (keychainGet(globals) ? "set" : "not set") + "\n");

    // Secrets are counted from a session first. With --keychain and an existing vault, a keychain
    // unlock is tried, and if it fails no Secrets line is printed. Otherwise only a hint is shown,
    // and only when the vault exists.
    if (auto secrets = trySession(globals)) {
      Err("  Secrets   : " + std::to_string(secrets->size()) + " (from session)\n");
    } else if (*keychain && vault_exists) {
      if (auto u = unlockVaultKeychain(globals)) {
        Err("  Secrets   : " + std::to_string(u->vault->ListKeys(project).size()) + " (from keychain)\n");
      }
    } else if (vault_exists) {
      Err("  Secrets   : run  sv list  to see keys\n");
    }

    // Only the working directory itself is checked for the project file here. A working directory
    // that cannot be read falls back to ".".
    std::string here = platform::WorkingDir().value_or(".");
    std::string project_file = platform::Join(here, kProjectFileName);
    if (platform::Exists(project_file)) {
      Err("  .sorvane  : " + project_file + "\n");
    } else {
      Err("  .sorvane  : not found  (run: sv init)\n");
    }
    Err("\n");
    printProjectHint(project, "");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
