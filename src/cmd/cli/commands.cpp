/*
 * Lists the command words that need only the global options, each with its factory, so the root
 * can build just the command a run names.
 */
#include "cmd/cli/commands.hpp"

namespace sv::cmd {

const std::vector<NamedCommand>& CommandTable() {
  // Built once, on first call; the returned reference stays valid for the rest of the run.
  static const std::vector<NamedCommand> table = {
      {"backup", newBackupCmd},   {"close", newCloseCmd},     {"cloud", newCloudCmd},
      {"delete", newDeleteCmd},   {"dump", newDumpCmd},       {"get", newGetCmd},
      {"import", newImportCmd},   {"info", newInfoCmd},       {"init", newInitCmd},
      {"keychain", newKeychainCmd}, {"list", newListCmd},     {"load", newLoadCmd},
      {"open", newOpenCmd},       {"passwd", newPasswdCmd},   {"restore", newRestoreCmd},
      {"run", newRunCmd},         {"session", newSessionCmd}, {"set", newSetCmd},
      {"sync", newSyncOPCmd},
  };
  return table;
}

}  // namespace sv::cmd
