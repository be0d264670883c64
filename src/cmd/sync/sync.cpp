#include "cmd/cli/commands.hpp"

#include <string>
#include <vector>

#include "cmd/cli/output.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/onepassword.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"
#include "util/text.hpp"
#include "vault/cloud_client.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kListFailed = "listing 1Password vaults (are you signed in? run `op signin`)";

struct syncOptions {
  std::string op_vault;
  std::string project;
};

// Runs the op found at path with args after its name and waits for it. Its
// input is empty, as from /dev/null, so op never waits on the terminal or
// takes an answer meant for sv. Fails only when op could not be started or
// its output not read.
Result<platform::RunResult> runOP(const std::string& path, const std::vector<std::string>& args,
                                  platform::Output out, platform::Output err) {
  std::vector<std::string> argv = {"op"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions options;
  options.input = std::string();
  options.stdout_to = out;
  options.stderr_to = err;
  return platform::RunCaptured(path, argv, options);
}

// The name of the 1Password vault to write to: the only one, or the one
// chosen by number. Fails with the messages users see for a failing or
// unreadable list, an empty one and a choice out of range.
Result<std::string> selectOPVault(const std::string& op) {
  auto listed = runOP(op, opVaultListArgs(), platform::Output::Capture, platform::Output::Capture);
  if (!listed) return Wrap(kListFailed, listed.error());
  if (!listed->Succeeded()) return Wrap(kListFailed, Error(listed->ExitText()));
  auto vaults = parseOPVaultList(listed->out);
  if (!vaults) return Wrap("parsing vault list", vaults.error());
  if (vaults->empty()) return Fail("no 1Password vaults found");
  if (vaults->size() == 1) {
    Err("Using vault: " + TerminalSafe(vaults->front().name, ShowControls::AsQuestionMarks) + "\n");
    return vaults->front().name;
  }
  Err("Available 1Password vaults:\n");
  for (size_t i = 0; i < vaults->size(); ++i) {
    Err("  " + std::to_string(i + 1) + ") " + TerminalSafe((*vaults)[i].name, ShowControls::AsQuestionMarks) + "\n");
  }
  Err("Select vault: ");
  // Blank lines before the number are skipped; the whole line holding it
  // is taken, so the password prompt that follows starts on a fresh line.
  for (;;) {
    std::optional<std::string> line = platform::ReadLineOrEnd();
    if (!line) return Fail("invalid selection");
    if (TrimSpace(*line).empty()) continue;
    auto chosen = parseVaultChoice(*line, vaults->size());
    if (!chosen) return Fail("invalid selection");
    return (*vaults)[*chosen].name;
  }
}

// True when op finds a note with that title in that vault; any failure of
// op (not signed in, no such note, not startable) reads as "no".
bool opItemExists(const std::string& op, const std::string& title, const std::string& op_vault) {
  auto got = runOP(op, opItemGetArgs(title, op_vault), platform::Output::Discard,
                   platform::Output::Discard);
  return got && got->Succeeded();
}

// An edit or create call; on failure "WHAT failed: " and op's own words,
// or when it said nothing, why it failed (exit status, signal, start error).
Status runNoteCall(const std::string& op, const std::vector<std::string>& args,
                   const std::string& what) {
  auto ran = runOP(op, args, platform::Output::Capture, platform::Output::ToStdout);
  if (ran && ran->Succeeded()) return {};
  std::string said = ran ? TrimSpace(ran->out) : "";
  if (said.empty()) said = ran ? ran->ExitText() : ran.error().Text();
  return Fail(what + " failed: " + said);
}

// Creates or updates the project's note; a project without secrets is
// skipped with a line saying so.
Status pushProjectToOP(const std::string& op, const std::string& project,
                       const std::string& op_vault, const vault::Vault& opened) {
  vault::Secrets secrets = opened.GetAll(project);
  if (secrets.empty()) {
    Err("  - " + project + ": no secrets, skipping\n");
    return {};
  }
  const std::string content = buildEnvContent(secrets);
  const std::string title = opNoteTitle(project);
  const std::string count = std::to_string(secrets.size());
  if (opItemExists(op, title, op_vault)) {
    SV_TRY(runNoteCall(op, opItemEditArgs(title, op_vault, content), "op item edit"));
    Err("  up " + project + ": updated (" + count + " secrets)\n");
  } else {
    SV_TRY(runNoteCall(op, opItemCreateArgs(title, op_vault, content), "op item create"));
    Err("  + " + project + ": created (" + count + " secrets)\n");
  }
  return {};
}

Status runSync1Password(const GlobalOptions& globals, const syncOptions& opts) {
  auto op = platform::LookPath("op");
  if (!op) return Fail(std::string("1Password CLI (op) not found in PATH\nInstall from: ") + kOPDocsURL);
  std::string op_vault = opts.op_vault;
  if (op_vault.empty()) {
    SV_ASSIGN(op_vault, selectOPVault(*op));
  }
  SV_ASSIGN(Unlocked unlocked, unlockVault(globals));
  std::vector<std::string> projects;
  if (!opts.project.empty()) {
    projects.push_back(opts.project);
  } else {
    projects = unlocked.vault->ListProjects();
  }
  if (projects.empty()) return Fail("no projects found in vault");
  for (const std::string& project : projects) {
    if (auto pushed = pushProjectToOP(*op, project, op_vault, *unlocked.vault); !pushed) {
      Err("  x " + project + ": " + pushed.error().Text() + "\n");
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> newSyncOPCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("sync", "Sync secrets to external services");
  cmd->AddCommand(newSync1PasswordCmd(globals));
  return cmd;
}

std::unique_ptr<Command> newSync1PasswordCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("1password", "Push project secrets to 1Password as Secure Notes");
  cmd->long_help =
      "Creates or updates a 1Password Secure Note for one or all projects.\n\n"
      "Each note is titled \"sv: <project-name>\" and contains all secrets in .env format.\n"
      "If --op-vault is not set, the command lists available vaults interactively.\n\n"
      "Requires the 1Password CLI (op) to be installed and signed in.\n\n"
      "The note's content, every secret of the project, is handed to op as a\n"
      "command-line argument: while each op call runs, other local users may\n"
      "read it in the process list.";
  cmd->args = Args::None();
  auto opts = std::make_shared<syncOptions>();
  cmd->StringFlag(&opts->op_vault, "op-vault", 0, "",
                  "1Password vault name or ID (default: interactive selection)");
  // Takes the place of the global --project/-p on this command only.
  cmd->StringFlag(&opts->project, "project", 'p', "", "sync only this project (default: all projects)");
  cmd->run = [&globals, opts](Command&, const std::vector<std::string>&) -> Status {
    return runSync1Password(globals, *opts);
  };
  return cmd;
}

}  // namespace sv::cmd
