#include "cmd/inject/load.hpp"

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/inject/child_env.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "platform/terminal.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                              "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// What every shell takes as a variable name: a letter or "_", then
// letters, digits and "_".
bool shellVariableName(const std::string& key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

std::string quoteShellValue(const std::string& value, const std::string& shell) {
  const bool fish = ToLower(shell) == "fish";
  std::string out = "'";
  for (char c : value) {
    if (fish && (c == '\\' || c == '\'')) {
      // Inside fish's single quotes a backslash escapes a backslash as well
      // as a quote, so a lone one would be lost before a quote or another
      // backslash, and one at the end would swallow the closing quote.
      out += '\\';
      out += c;
    } else if (c == '\'') {
      out += "'\\''";  // end the quotes, an escaped quote, quotes again
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::unique_ptr<Command> newLoadCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("load", "Output export statements for eval in the current shell");
  cmd->long_help =
      "Outputs shell export statements so secrets are available in the current session.\n\n"
      "  eval \"$(sv load)\"              # bash / zsh \xE2\x80\x94 values never printed on screen\n"
      "  sv load --shell fish | source  # fish\n\n"
      "Uses an active session (sv open) if available \xE2\x80\x94 no password prompt needed.\n"
      "When run directly in a terminal, values are masked for safety.\n"
      "Use --reveal to print actual values to the terminal.";
  cmd->args = Args::None();
  auto shell = std::make_shared<std::string>();
  auto reveal = std::make_shared<bool>(false);
  cmd->StringFlag(shell.get(), "shell", 0, "sh", "shell format: sh, bash, zsh, fish");
  cmd->BoolFlag(reveal.get(), "reveal", 0, "print actual values to the terminal (use with care)");
  cmd->run = [&globals, shell, reveal](Command&, const std::vector<std::string>&) -> Status {
    std::string project = resolveProject(globals);
    vault::Secrets secrets;
    if (auto from_session = trySession(globals)) {
      secrets = std::move(*from_session);
    } else {
      SV_ASSIGN(Unlocked u, unlockVault(globals));
      secrets = u.vault->GetAll(project);
    }
    if (secrets.empty()) {
      Err("No secrets in project " + Quote(project) + "\n");
      return {};
    }
    const bool fish = ToLower(*shell) == "fish";
    // A terminal shows what it is given; a pipe (eval "$(sv load)") is
    // where the values are meant to go.
    const bool masked = platform::IsStdoutTerminal() && !*reveal;
    std::string text;
    for (const auto& [key, value] : secrets) {  // a std::map: byte order
      if (!shellVariableName(key)) {
        // The name rule allows "-" and "."; a shell refuses the whole line.
        Err("Skipping key " + Quote(key) + ": not a valid shell variable name\n");
        continue;
      }
      if (environmentCannotCarry(value)) {
        Err("Skipping key " + Quote(key) + ": " + kNulValueReason + "\n");
        continue;
      }
      if (masked) {
        text += fish ? "set -x " + key + " " + kMask + "\n" : "export " + key + "=" + kMask + "\n";
      } else {
        std::string quoted = quoteShellValue(value, *shell);
        text += fish ? "set -x " + key + " " + quoted + ";\n" : "export " + key + "=" + quoted + "\n";
      }
    }
    if (masked) {
      Err("Project: " + project + "  (" + std::to_string(secrets.size()) + " secret(s))\n\n");
      Out(text);
      Err(fish ? "\nRun:  sv load --shell fish | source  to load into your shell.\n"
               : "\nRun:  eval \"$(sv load)\"  to load into your shell.\n");
    } else {
      Out(text);
    }
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
