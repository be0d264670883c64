/*
 * Builds the `sv` command tree and runs one command line. The global options, the version text and
 * the process arguments live in statics inside functions, so each is created on first use whatever
 * the order of static initialisation. newRootCmd binds the persistent flags to Globals' fields, so
 * parsing fills them and commands read them afterwards. The version text is read while the tree is
 * built, so SetVersion has to come before Execute, which builds it.
 */
#include "cmd/root.hpp"

#include "platform/process.hpp"

#include "cmd/clipboard.hpp"
#include "cmd/commands.hpp"
#include "cmd/completion.hpp"
#include "cmd/keychain.hpp"

namespace sv::cmd {
namespace {

// Holds what SetVersion stores until newRootCmd reads it.
std::string& VersionText() {
  static std::string version;
  return version;
}

std::vector<std::string>& ProcessArgsStore() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

// One shared instance whose fields the root's persistent flags write during parsing.
GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

const std::vector<std::string>& ProcessArgs() { return ProcessArgsStore(); }

void SetVersion(std::string version) { VersionText() = std::move(version); }

std::unique_ptr<Command> newRootCmd() {
  auto root = std::make_unique<Command>("sv", "Local encrypted secret manager");
  root->long_help =
      "sv stores secrets encrypted outside your project directory,\n"
      "keeping them away from AI coding agents, git repos, and logs.\n\n"
      "Where no one can type the master password (a script, a CI job), it comes\n"
      "from the first of these that is set; whoever can read that file or run\n"
      "that command can open the vault:\n"
      "  --password-file FILE     the file's first line (the file must be mode 0600)\n"
      "  SV_PASSWORD_FILE=FILE    the same\n"
      "  SV_PASSWORD_COMMAND=CMD  the first line CMD prints (run without a shell,\n"
      "                           stopped after 30 s), e.g. secret-tool lookup sv master";
  root->version = VersionText();
  root->PersistentStringFlag(&Globals().project, "project", 'p', "",
                             "project name (overrides .sorvane file)");
  root->PersistentStringFlag(&Globals().vault, "vault", 0, "",
                             "vault file path (default: ~/.sorvane/vault.json)");
  root->PersistentStringFlag(&Globals().password_file, "password-file", 0, "",
                             "take the vault's password from this file's first line instead of asking "
                             "(mode 0600: whoever reads the file opens the vault)");
  // The table's commands are attached first, so completion and help receive a root that already
  // holds them.
  for (auto& make : CommandTable()) root->AddCommand(make());
  root->AddCommand(newCompletionCmd(*root));
  root->AddCommand(newHelpCmd(*root));
  root->AddCommand(newCompleteCmd());
  root->AddCommand(newClearClipboardCmd());
  return root;
}

int Execute(int argc, char** argv) {
  // Passwords and secrets pass through this process's memory: no core
  // file in the project tree, no reading it from another process.
  platform::KeepMemoryPrivate();
  // Stored before parsing, with the program name first, so ProcessArgs is filled before any
  // command runs.
  ProcessArgsStore().assign(argv, argv + argc);
  auto root = newRootCmd();
  // The program name is left out here; the parser sees only the arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  return root->Execute(args);
}

}  // namespace sv::cmd
