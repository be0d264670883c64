// Every command of sv: the factories, each defined in the file named for
// its command, and the table the root command is made from.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/scan/scan.hpp"
#include "cmd/secrets/manage.hpp"
#include "cmd/secrets/project.hpp"

namespace sv::cmd {

// Secrets and the vault (cmd/secrets/).
std::unique_ptr<Command> newSetCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newGetCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newDeleteCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newListCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newOpenCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newCloseCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newSessionCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newInitCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newInfoCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newPasswdCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newBackupCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newRestoreCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newKeychainCmd(const GlobalOptions& globals);
// `manage` checks its options and leaves the rest to run (the root
// passes the program's runner).
std::unique_ptr<Command> newManageCmd(const GlobalOptions& globals,
                                      std::function<Status(const ManageOptions&)> run);
// `sv __clear-clipboard DURATION`, hidden: the detached clearer of get --copy.
std::unique_ptr<Command> newClearClipboardCmd();

// Secrets into programs and files, and files into the vault (cmd/inject/).
std::unique_ptr<Command> newRunCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newLoadCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newDumpCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newImportCmd(const GlobalOptions& globals);

// The cloud store and 1Password (cmd/sync/).
std::unique_ptr<Command> newCloudCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newSyncOPCmd(const GlobalOptions& globals);
std::unique_ptr<Command> newSync1PasswordCmd(const GlobalOptions& globals);  // `sync 1password`

// The secret scanner (cmd/scan/). `scan` checks nothing itself and leaves
// all to run (the root passes the program's runner).
std::unique_ptr<Command> newScanCmd(const GlobalOptions& globals, ScanRunner run);

// The commands about the tree itself (cmd/cli/completion.cpp).
std::unique_ptr<Command> newCompletionCmd(const Command& root);
std::unique_ptr<Command> newHelpCmd(Command& root);
// `sv __complete keys`, hidden: the current project's key names, one a line,
// from an open session only. Without one it prints nothing and succeeds:
// a completion never asks for a password.
std::unique_ptr<Command> newCompleteCmd(const GlobalOptions& globals);

// The commands of `sv` that need nothing from the root, each under the
// first word of its use line, so a run makes only the one it names. The
// root adds manage and scan with the program's runners, and the
// completion, help and hidden commands, which need the tree itself.
struct NamedCommand {
  const char* name;
  std::unique_ptr<Command> (*make)(const GlobalOptions& globals);
};
const std::vector<NamedCommand>& CommandTable();

}  // namespace sv::cmd
