// The cloud hooks as the commands call them: pull before unlocking, push
// after a saved change. Both report on standard error and never fail.
#include "cmd/unlock.hpp"
#include "vault/cloud_client.hpp"

namespace sv::cmd {

void autoPull(const std::string& vault_path) { vault::AutoPull(vault_path); }
void autoPush(const std::string& vault_path) { vault::AutoPush(vault_path); }

}  // namespace sv::cmd
