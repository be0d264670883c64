/*
 * Builds the list of command factories once, on the first call, as a function-local static, and
 * returns it by reference. Each entry makes a new command object each time it is called.
 */
#include "cmd/commands.hpp"

#include "cmd/cloud.hpp"
#include "cmd/env_text.hpp"
#include "cmd/keychain.hpp"
#include "cmd/manage.hpp"
#include "cmd/scan.hpp"
#include "cmd/secret_commands.hpp"
#include "cmd/sync.hpp"

namespace sv::cmd {

const std::vector<CommandFactory>& CommandTable() {
  // The entries are kept in alphabetical order of the constructors' names.
  static const std::vector<CommandFactory> table = {
      newBackupCmd,  newCloseCmd,   newCloudCmd,  newDeleteCmd,  newDumpCmd,    newGetCmd,
      newImportCmd,  newInfoCmd,    newInitCmd,   newKeychainCmd, newListCmd,   newLoadCmd,   newManageCmd,
      newOpenCmd,    newPasswdCmd,  newRestoreCmd, newRunCmd,    newScanCmd,    newSessionCmd,
      newSetCmd,     newSyncOPCmd,
  };
  return table;
}

}  // namespace sv::cmd
