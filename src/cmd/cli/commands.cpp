#include "cmd/cli/commands.hpp"

namespace sv::cmd {

const std::vector<CommandFactory>& CommandTable() {
  static const std::vector<CommandFactory> table = {
      newBackupCmd, newCloseCmd,    newCloudCmd,   newDeleteCmd, newDumpCmd,    newGetCmd,
      newImportCmd, newInfoCmd,     newInitCmd,    newKeychainCmd, newListCmd,  newLoadCmd,
      newOpenCmd,   newPasswdCmd,   newRestoreCmd, newRunCmd,    newScanCmd,    newSessionCmd,
      newSetCmd,    newSyncOPCmd,
  };
  return table;
}

}  // namespace sv::cmd
