/*
 * Implements dump. It resolves the project, always unlocks the vault with the master password
 * (through the keychain with -k), and turns each secret into a KEY=value line with quoteEnvValue.
 * The text goes to stdout, or to a file that is replaced whole with mode 0600.
 */
#include "cmd/env_text.hpp"
#include "cmd/output.hpp"
#include "cmd/project.hpp"
#include "cmd/unlock.hpp"
#include "platform/files.hpp"

namespace sv::cmd {

// Every backslash and double quote is escaped, but quotes are added only for an empty value or one
// that holds whitespace, #, $, a backtick or !. So a"b is written bare as a\"b, while a b is
// written as "a b".
std::string quoteEnvValue(const std::string& value) {
  std::string escaped;
  bool needs_quotes = value.empty();
  for (char c : value) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case '#': case '$': case '`': case '!':
        needs_quotes = true;
        break;
      default:
        break;
    }
  }
  return needs_quotes ? "\"" + escaped + "\"" : escaped;
}

std::unique_ptr<Command> newDumpCmd() {
  auto cmd = std::make_unique<Command>("dump [file]",
                                       "Dump secrets as .env file (always requires master password)");
  cmd->long_help =
      "Write all secrets for the current project to stdout or a file in KEY=value format.\n"
      "Always decrypts with the master password \xE2\x80\x94 never uses an active session.";
  cmd->args = Args::AtMost(1);
  // The flag's storage is shared with the run lambda, so it outlives this function and is read
  // when the command runs.
  auto keychain = std::make_shared<bool>(false);
  cmd->BoolFlag(keychain.get(), "keychain", 'k', "read master password from macOS Keychain (no prompt)");
  cmd->run = [keychain](Command&, const std::vector<std::string>& args) -> Status {
    std::string project = resolveProject();
    // Never from a session: dumping everything asks for the password.
    SV_ASSIGN(Unlocked u, *keychain ? unlockVaultKeychain() : unlockVault());
    vault::Secrets secrets = u.vault->GetAll(project);
    // An empty project is reported on stderr and still succeeds.
    if (secrets.empty()) {
      Err("No secrets in project " + Quote(project) + "\n");
      return {};
    }
    std::string text;
    for (const auto& [key, value] : secrets) text += key + "=" + quoteEnvValue(value) + "\n";
    if (args.empty()) {
      Out(text);
      return {};
    }
    // Written beside the target and renamed over it: the file is never seen
    // half-written, and it is 0600 even where it replaces a file that was
    // readable by others.
    const std::string& file = args[0];
    if (auto written = platform::ReplaceFile(file, text, 0600); !written) {
      return Wrap("opening output file", written.error());
    }
    Err("Secrets dumped to " + file + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
