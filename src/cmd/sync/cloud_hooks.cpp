/*
 * Turns the results of the vault's automatic pull and post-save steps into lines on standard
 * error. Nothing here returns a failure, so a sync problem never fails the command that called it.
 */
#include "cmd/sync/cloud_hooks.hpp"

#include "cmd/cli/output.hpp"

namespace sv::cmd {

void reportPull(const vault::SyncReport& report) {
  // The kept copy is reported first whatever the outcome, since a pull can keep a copy and still
  // fail. The other lines exclude one another, and a pull that neither replaced nor held back
  // prints nothing more.
  if (!report.kept_copy.empty()) {
    Err("Previous local vault saved to " + report.kept_copy + "\n");
  }
  if (report.error) {
    Err("cloud sync: pull failed: " + report.error->Text() + "\n");
  } else if (report.replaced) {
    Err("cloud sync: vault updated from cloud\n");
  } else if (report.held_back == vault::HeldBack::kLocalChanges) {
    Err("cloud sync: local changes not yet in the store; not pulled (sv cloud push sends them)\n");
  } else if (report.held_back == vault::HeldBack::kBothChanged) {
    Err("cloud sync: the local vault and the store both changed since the last sync; not pulled "
        "(sv cloud pull replaces the local file, keeping a copy of it; sv cloud push replaces "
        "the store's copy)\n");
  }
}

void autoPull(const std::string& vault_path) { reportPull(vault::AutoPull(vault_path)); }

vault::AfterSave finishWrite(vault::Writer writer, const std::string& vault_path,
                             const vault::Vault* opened, const vault::Written& what) {
  auto after = vault::FinishWrite(writer, vault::Files(vault_path), opened, what);
  // Only a push failure and a held-back push are printed here; the session refresh result is left
  // in the returned value for warnUnrefreshed.
  if (after.push) Err("cloud sync: push failed: " + after.push->Text() + "\n");
  if (after.push_held_back) {
    Err("cloud sync: the store changed since the last sync; not pushed (sv cloud pull replaces the "
        "local file, keeping a copy of it; sv cloud push replaces the store's copy)\n");
  }
  return after;
}

void warnUnrefreshed(const vault::AfterSave& after) {
  if (after.refresh) Err("Warning: could not refresh session: " + after.refresh->Text() + "\n");
}

}  // namespace sv::cmd
