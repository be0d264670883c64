#include <chrono>
#include <cstdio>
#include <memory>

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/inject/child_env.hpp"
#include "cmd/inject/output_mask.hpp"
#include "cmd/secrets/keychain.hpp"
#include "cmd/secrets/password_source.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "platform/process.hpp"
#include "platform/relay.hpp"
#include "scan/stored_values.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

struct RunOptions {
  bool keychain = false;
  bool save_keychain = false;
  bool mask = false;
};

// How long a held end that could begin a stored value waits for more.
constexpr std::chrono::milliseconds kMaskHold{100};

void warnNotSaved(const Error& error) { Err("Warning: could not save to Keychain: " + error.Text() + "\n"); }

// Where no keyring answers: one prompt, a warning that the password could
// not be kept, and the vault opened with it.
Result<vault::Secrets> unlockWithoutKeyring(const GlobalOptions& globals) {
  Err("No password in Keychain \xE2\x80\x94 prompting once.\n");
  SV_ASSIGN(Secret password, promptAndOpen(globals));
  if (auto saved = keychainSet(globals, password); !saved) warnNotSaved(saved.error());
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  SV_ASSIGN(auto opened, vault::Vault::Open(path, password.View()));
  return opened->GetAll(resolveProject(globals));
}

// The keyring's password opens the vault with no prompt; without one, or
// when it no longer opens the vault, one prompt, and the password is kept
// only once it has opened the vault.
Result<vault::Secrets> unlockWithKeychain(const GlobalOptions& globals) {
  if (!keychainAvailable()) return unlockWithoutKeyring(globals);
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  if (auto stored = keychainGet(globals)) {
    if (auto opened = vault::Vault::Open(path, stored->View())) {
      return (*opened)->GetAll(resolveProject(globals));
    }
    Err(kKeyringPasswordFails);
  } else {
    Err("No password in Keychain \xE2\x80\x94 prompting once.\n");
  }
  SV_ASSIGN(Secret password, promptAndOpen(globals));
  SV_ASSIGN(auto opened, vault::Vault::Open(path, password.View()));
  if (auto saved = keychainSet(globals, password); !saved) warnNotSaved(saved.error());
  return opened->GetAll(resolveProject(globals));
}

Result<vault::Secrets> projectSecrets(const GlobalOptions& globals, const RunOptions& opts) {
  if (auto path = resolveVaultPath(globals); path && !vault::Exists(*path)) autoPull(*path);
  if (auto session = trySession(globals)) return *session;
  if (opts.keychain || opts.save_keychain) return unlockWithKeychain(globals);
  SV_ASSIGN(Unlocked u, unlockVault(globals));
  return u.vault->GetAll(resolveProject(globals));
}

// The secrets an environment can carry; each other one is named on
// standard error and left out, never handed over cut short.
vault::Secrets carriable(vault::Secrets secrets) {
  std::erase_if(secrets, [](const auto& entry) {
    if (!environmentCannotCarry(entry.second)) return false;
    Err("Skipping key " + Quote(entry.first) + ": " + kNulValueReason + "\n");
    return true;
  });
  return secrets;
}

// The PATH the program will see decides where it is looked up.
std::string searchPath(const std::vector<std::string>& env) {
  for (const std::string& entry : env) {
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return "";
}

// The program as a child whose output comes back through sv with every
// stored value concealed; sv ends as it ended (128 + N for signal N).
Status runMasked(Command& self, const std::string& program, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, const vault::Secrets& secrets) {
  scan::LiteralSet values(scan::ValuesToFind(secrets).values);
  OutputMask out(values), err(values);
  SV_ASSIGN(platform::RunResult ended, platform::RunRelayed(program, argv, env, out, err, kMaskHold));
  self.SetExitStatus(ended.term_signal != 0 ? 128 + ended.term_signal : ended.exit_code);
  return {};
}

}  // namespace

std::unique_ptr<Command> newRunCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("run -- <command> [args...]",
                                       "Run a command with secrets injected as environment variables");
  cmd->long_help =
      "Injects secrets into the environment and replaces the current process\n"
      "with the given command. Works seamlessly with PyCharm, VS Code, and other IDEs.\n\n"
      "Authentication priority:\n"
      "  1. Active session  (sv open)        \xE2\x80\x94 no prompt, recommended\n"
      "  2. The keyring     (--keychain flag)     \xE2\x80\x94 no prompt\n"
      "  3. Password prompt (fallback)            \xE2\x80\x94 always works\n"
      "     (without a terminal: --password-file, SV_PASSWORD_FILE or\n"
      "     SV_PASSWORD_COMMAND, see sv --help; the program sees neither variable)\n\n"
      "PyCharm setup:\n"
      "  Terminal:   sv open          (once, valid 8h)\n"
      "  Run Config: sv run -- python -m uvicorn main:app --reload";
  cmd->example =
      "  sv run -- uvicorn main:app --reload\n  sv run -- python main.py\n"
      "  sv run --save-keychain -- echo \"keychain saved\"\n"
      "  sv run --keychain -- python -m uvicorn main:app --reload";
  cmd->args = Args::AtLeast(1);
  cmd->interspersed = false;
  auto opts = std::make_shared<RunOptions>();
  cmd->BoolFlag(&opts->keychain, "keychain", 'k', "read master password from the keyring (no prompt)");
  cmd->BoolFlag(&opts->save_keychain, "save-keychain", 0, "prompt once, save to the keyring, then run");
  cmd->BoolFlag(&opts->mask, "mask", 0,
                "conceal stored values in its output (it then writes to pipes, not the terminal: force "
                "colour with its own options)");
  cmd->run = [&globals, opts](Command& self, const std::vector<std::string>& args) -> Status {
    SV_ASSIGN(vault::Secrets secrets, projectSecrets(globals, *opts));
    // Where the master password is kept is none of the program's business.
    auto env = childEnvironment(withoutPasswordSources(platform::CurrentEnvironment()), carriable(secrets),
                                isTerraform(args[0]));
    auto program = platform::LookPath(args[0], searchPath(env));
    if (!program) return Fail("command not found: " + args[0]);
    // The program takes this process's place, so its exit status, its
    // signals and the terminal are its own.
    std::vector<std::string> argv = args;
    argv[0] = *program;
    if (opts->mask) return runMasked(self, *program, argv, env, secrets);
    return platform::Exec(*program, argv, env);
  };
  return cmd;
}

}  // namespace sv::cmd
