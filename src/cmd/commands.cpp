#include "cmd/commands.hpp"

#include "cmd/keychain.hpp"

namespace sv::cmd {

const std::vector<CommandFactory>& CommandTable() {
  static const std::vector<CommandFactory> table = {
      newKeychainCmd,
  };
  return table;
}

}  // namespace sv::cmd
