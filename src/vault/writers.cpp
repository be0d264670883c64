/*
 * Runs the follow-up steps after a writer's save of the vault. StepsOf maps each Writer to three
 * choices: whether to push to the cloud, whether to refresh the written project's session, and
 * which audit action to record. FinishWrite then takes these steps in that order. A failed push or
 * refresh is kept in the returned AfterSave rather than stopping the later steps, so the audit
 * entry is written either way.
 */
#include "vault/writers.hpp"

#include "vault/audit.hpp"
#include "vault/cloud_client.hpp"
#include "vault/session_store.hpp"

namespace sv::vault {
namespace {

struct Steps {
  bool push = false;
  bool refresh = false;
  std::optional<AuditAction> audit;
};

// Web writers never push. Project creation and deletion, password changes and restores refresh no
// session. kSet and kImport record no audit entry.
Steps StepsOf(Writer writer) {
  switch (writer) {
    case Writer::kSet: return {true, true, std::nullopt};
    case Writer::kDelete: return {true, true, AuditAction::kDeleteSecret};
    case Writer::kImport: return {true, true, std::nullopt};
    case Writer::kWebSetSecret: return {false, true, AuditAction::kSetSecret};
    case Writer::kWebUpdateSecret: return {false, true, AuditAction::kUpdateSecret};
    case Writer::kWebDeleteSecret: return {false, true, AuditAction::kDeleteSecret};
    case Writer::kWebCreateProject: return {false, false, AuditAction::kCreateProject};
    case Writer::kWebDeleteProject: return {false, false, AuditAction::kDeleteProject};
    case Writer::kPasswd: return {false, false, AuditAction::kPasswdChange};
    case Writer::kRestore: return {false, false, AuditAction::kRestore};
  }
  // A value outside the listed writers takes no step.
  return {};
}

// Project and key names pass through HashName; a restore records its source and the vault path it
// replaced.
std::string AuditDetail(AuditAction action, const Files& files, const Written& what) {
  switch (action) {
    case AuditAction::kPasswdChange: return "master password changed";
    case AuditAction::kRestore: return "src=" + what.source + " dst=" + files.Vault();
    case AuditAction::kCreateProject:
    case AuditAction::kDeleteProject: return "project=" + HashName(what.project);
    case AuditAction::kDeleteSecret:
    case AuditAction::kSetSecret:
    case AuditAction::kUpdateSecret:
      return "project=" + HashName(what.project) + " key=" + HashName(what.key);
  }
  return "";
}

}  // namespace

AfterSave FinishWrite(Writer writer, const Files& files, const Vault* vault, const Written& what) {
  const Steps steps = StepsOf(writer);
  AfterSave after;
  if (steps.push) {
    SyncReport pushed = AutoPush(files.Vault());
    after.push = pushed.error;
    after.push_held_back = pushed.held_back == HeldBack::kBothChanged;
  }
  if (steps.refresh && vault) {
    const SessionOf session(what.project, SessionScope(files.Vault()));
    // Most changes are to projects without a session: look before locking.
    // The refresh is written under the vault's lock from the file as saved,
    // so refreshes land in the order of the saves, never an older one last.
    if (SessionInfo(session).active) {
      auto refreshed = vault->WithSaved(files.Vault(), [&](const Data& data) {
        auto project = data.projects.find(what.project);
        // A project missing from the saved data refreshes the session with no secrets.
        return RefreshSession(session, project == data.projects.end() ? Secrets{} : project->second.vars);
      });
      if (!refreshed) after.refresh = refreshed.error();
    }
  }
  if (steps.audit) Audit(*steps.audit, AuditDetail(*steps.audit, files, what));
  return after;
}

}  // namespace sv::vault
