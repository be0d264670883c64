// The cloud hooks as the commands see them: pull before unlocking, and the
// writers' steps after a saved change, each reported on standard error.
#include <cstdio>

#include "cmd/unlock.hpp"
#include "vault/cloud_client.hpp"

namespace sv::cmd {

// Prints at most one status line, after the kept-copy notice: an error wins over a replacement,
// and a held-back pull is reported by its reason. A report with none of these prints nothing
// beyond that notice.
void reportPull(const vault::SyncReport& report) {
  // The kept copy's path is printed on its own, before the outcome, so it is shown even when the
  // pull then failed.
  if (!report.kept_copy.empty()) {
    std::fprintf(stderr, "Previous local vault saved to %s\n", report.kept_copy.c_str());
  }
  if (report.error) {
    std::fprintf(stderr, "cloud sync: pull failed: %s\n", report.error->Text().c_str());
  } else if (report.replaced) {
    std::fputs("cloud sync: vault updated from cloud\n", stderr);
  } else if (report.held_back == vault::HeldBack::kLocalChanges) {
    std::fputs("cloud sync: local changes not yet in the store; not pulled (sv cloud push sends them)\n",
               stderr);
  } else if (report.held_back == vault::HeldBack::kBothChanged) {
    std::fputs("cloud sync: the local vault and the store both changed since the last sync; not pulled "
               "(sv cloud pull replaces the local file, keeping a copy of it; sv cloud push replaces "
               "the store's copy)\n",
               stderr);
  }
}

// The report is printed and then dropped, so a failed or held-back pull never stops the command
// that called this.
void autoPull(const std::string& vault_path) { reportPull(vault::AutoPull(vault_path)); }

vault::AfterSave finishWrite(vault::Writer writer, const std::string& vault_path,
                             const vault::Vault* opened, const vault::Written& what) {
  // Passes the writer's step and the vault's file set to vault::FinishWrite, then reports a failed
  // push and a held-back push. Both can be printed, and the result is returned unchanged so the
  // caller can act on it.
  auto after = vault::FinishWrite(writer, vault::Files(vault_path), opened, what);
  if (after.push) std::fprintf(stderr, "cloud sync: push failed: %s\n", after.push->Text().c_str());
  if (after.push_held_back) {
    std::fputs("cloud sync: the store changed since the last sync; not pushed (sv cloud pull replaces the "
               "local file, keeping a copy of it; sv cloud push replaces the store's copy)\n",
               stderr);
  }
  return after;
}

}  // namespace sv::cmd
