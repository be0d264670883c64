#include "cmd/inject/dump.hpp"

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "platform/files.hpp"
#include "util/utf8.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {

namespace {

// True when import reads the value back unchanged from a bare KEY=value
// line. Besides what a shell or a reader would take specially (blanks,
// line ends, "#", "$", "`", "!"), that rules out the two escaped
// characters, a leading quote, brace or bracket, a comment opener, and
// white space at either end, which the reader trims.
bool readsBackBare(const std::string& value) {
  if (value.empty() || utf8::TrimSpace(value).size() != value.size()) return false;
  switch (value.front()) {
    case '\'': case '{': case '[': return false;
    default: break;
  }
  if (value.starts_with("//") || value.find("/*") != std::string::npos) return false;
  return value.find_first_of(std::string_view(" \t\n\r#$`!\\\"", 10)) == std::string::npos;
}

}  // namespace

std::string quoteEnvValue(const std::string& value) {
  if (readsBackBare(value)) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::unique_ptr<Command> newDumpCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("dump [file]",
                                       "Dump secrets as .env file (always requires master password)");
  cmd->long_help =
      "Write all secrets for the current project to stdout or a file in KEY=value format.\n"
      "Always decrypts with the master password \xE2\x80\x94 never uses an active session.";
  cmd->args = Args::AtMost(1);
  auto keychain = std::make_shared<bool>(false);
  cmd->BoolFlag(keychain.get(), "keychain", 'k', "read master password from the keyring (no prompt)");
  cmd->run = [&globals, keychain](Command&, const std::vector<std::string>& args) -> Status {
    std::string project = resolveProject(globals);
    // Never from a session: dumping everything asks for the password.
    SV_ASSIGN(Unlocked u, *keychain ? unlockVaultKeychain(globals) : unlockVault(globals));
    vault::Secrets secrets = u.vault->GetAll(project);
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
    // Every other project's secrets would be gone, and these in clear.
    if (vault::IsVaultFile(file, u.path)) return Fail("opening output file: " + file + " is the vault file");
    if (auto written = platform::ReplaceFile(file, text, 0600); !written) {
      return Wrap("opening output file", written.error());
    }
    Err("Secrets dumped to " + file + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
