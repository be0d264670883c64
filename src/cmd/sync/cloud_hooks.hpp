// The cloud hooks as the commands see them: pull before unlocking, and the
// writers' steps after a saved change. They report on standard error and
// never fail their caller. Main thread only, like every command.
#pragma once

#include <string>

#include "vault/cloud_client.hpp"
#include "vault/vault.hpp"
#include "vault/writers.hpp"

namespace sv::cmd {

void autoPull(const std::string& vault_path);
// The lines of an automatic pull: a kept copy, then a failure or an update.
void reportPull(const vault::SyncReport& report);
// The writer's steps after its successful save (push, session refresh,
// audit line); a failed push is reported here, the rest is returned.
vault::AfterSave finishWrite(vault::Writer writer, const std::string& vault_path,
                             const vault::Vault* opened, const vault::Written& what);
// Warns when the session could not be refreshed after a change of its
// project: it would go on serving what the vault no longer holds.
void warnUnrefreshed(const vault::AfterSave& after);

}  // namespace sv::cmd
