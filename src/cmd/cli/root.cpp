/*
 * Builds the root command with its three persistent options and registers each subcommand as a
 * factory, so only the command a run names is built. The program's runners and its full argument
 * list go into the scan and manage factories, while completion and help capture the tree itself.
 * Execute ties these together over a local GlobalOptions.
 */
#include "cmd/cli/root.hpp"

#include "cmd/cli/commands.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/process.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newRootCmd(const Program& program, GlobalOptions& globals,
                                    std::vector<std::string> args) {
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
  root->version = program.version;
  root->PersistentStringFlag(&globals.project, "project", 'p', "",
                             "project name (overrides .sorvane file)");
  root->PersistentStringFlag(&globals.vault, "vault", 0, "",
                             "vault file path (default: ~/.sorvane/vault.json)");
  root->PersistentStringFlag(&globals.password_file, "password-file", 0, "",
                             "take the vault's password from this file's first line instead of asking "
                             "(mode 0600: whoever reads the file opens the vault)");
  for (const auto& [name, make] : CommandTable()) {
    // globals is captured by reference, so every command sees the options the root parses into it.
    root->AddCommand(name, [&globals, make] { return make(globals); });
  }
  // scan copies args while manage below moves it, so scan must be registered first; otherwise it
  // would capture a moved-from list.
  root->AddCommand("scan", [&globals, run = program.run_scanner, args] {
    return newScanCmd(globals, [run, args](Command& self, const ScanOptions& options,
                                           const std::vector<std::string>& paths) {
      // Without a scanner runner, scan ends with success once its options are parsed.
      return run ? run(self, options, paths, args) : Status{};
    });
  });
  root->AddCommand("manage", [&globals, run = program.run_manager, args = std::move(args)] {
    return newManageCmd(globals, [run, args](const ManageOptions& options) {
      return run ? run(options, args) : Status{};
    });
  });
  // The Command keeps its address when root is returned, so completion and help keep a valid
  // reference to it.
  Command& tree = *root;
  root->AddCommand("completion", [&tree] { return newCompletionCmd(tree); });
  root->AddCommand("help", [&tree] { return newHelpCmd(tree); });
  root->AddCommand("__complete", [&globals] { return newCompleteCmd(globals); });
  root->AddCommand("__clear-clipboard", newClearClipboardCmd);
  return root;
}

int Execute(int argc, char** argv, const Program& program) {
  // Passwords and secrets pass through this process's memory: no core
  // file in the project tree, no reading it from another process.
  platform::KeepMemoryPrivate();
  GlobalOptions globals;
  // The runners get the full argv, program name first; the tree parses only the words after it.
  auto root = newRootCmd(program, globals, std::vector<std::string>(argv, argv + argc));
  return root->Execute(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace sv::cmd
