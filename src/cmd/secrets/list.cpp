/*
 * Implements `list`, which prints the current project's key names, and its `projects` subcommand,
 * which prints every project in the vault. Both print one name per line, or a JSON array with
 * --json. `list` reads its keys from an open session when there is one, with no prompt; otherwise
 * it unlocks the vault. `projects` always unlocks the vault.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "util/json.hpp"

namespace sv::cmd {
namespace {

// A JSON dump failure returns before anything is printed; plain output is built whole and written
// in one Out call, so {"A","B"} prints "A\nB\n".
Status PrintList(const std::vector<std::string>& names, bool as_json) {
  if (as_json) {
    SV_ASSIGN(std::string text, JsonDump(Json(names)));
    Out(text + "\n");
    return {};
  }
  std::string text;
  for (const auto& n : names) text += n + "\n";
  Out(text);
  return {};
}

std::unique_ptr<Command> newListProjectsCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("projects", "List all projects in the vault");
  cmd->args = Args::None();
  auto as_json = std::make_shared<bool>(false);
  cmd->BoolFlag(as_json.get(), "json", 0, "output as JSON array");
  cmd->run = [&globals, as_json](Command&, const std::vector<std::string>&) -> Status {
    // Never from a session: a session holds only one project.
    SV_ASSIGN(Unlocked u, unlockVault(globals));
    auto projects = u.vault->ListProjects();
    // An empty result goes to standard error only, so --json prints nothing, not even an empty
    // array, and the status is still success.
    if (projects.empty()) {
      Err("No projects found in vault\n");
      return {};
    }
    return PrintList(projects, *as_json);
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> newListCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("list", "List secret keys for the current project");
  cmd->args = Args::None();
  auto as_json = std::make_shared<bool>(false);
  auto keychain = std::make_shared<bool>(false);
  cmd->BoolFlag(as_json.get(), "json", 0, "output as JSON array");
  cmd->BoolFlag(keychain.get(), "keychain", 'k', "read master password from the keyring (no prompt)");
  cmd->run = [&globals, as_json, keychain](Command&, const std::vector<std::string>&) -> Status {
    // Resolved before either branch, so the empty-result message names the same project on both
    // paths.
    std::string project = resolveProject(globals);
    std::vector<std::string> keys;
    if (auto secrets = trySession(globals)) {
      for (const auto& [k, v] : *secrets) keys.push_back(k);  // already in byte order
    } else {
      // --keychain takes the password from the keyring; otherwise unlockVault asks for it.
      SV_ASSIGN(Unlocked u, *keychain ? unlockVaultKeychain(globals) : unlockVault(globals));
      keys = u.vault->ListKeys(project);
    }
    // As for projects: a message on standard error and success, with nothing on standard output.
    if (keys.empty()) {
      Err("No secrets in project " + Quote(project) + "\n");
      return {};
    }
    return PrintList(keys, *as_json);
  };
  cmd->AddCommand(newListProjectsCmd(globals));
  return cmd;
}

}  // namespace sv::cmd
