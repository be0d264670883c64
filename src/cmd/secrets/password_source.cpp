/*
 * Finds the master password when nobody types it, or else prompts for it. The sources are tried in
 * a fixed order: --password-file, then SV_PASSWORD_FILE, then SV_PASSWORD_COMMAND. A file is read
 * through ReadPrivateFile with a 4096-byte cap. A command is split on blanks, looked up on PATH
 * and run with a time limit, an output cap and an environment without the two variables. Both
 * reduce what they read to its trimmed first line and refuse an empty result.
 */
#include "cmd/secrets/password_source.hpp"

#include <algorithm>
#include <optional>

#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "platform/private_file.hpp"
#include "platform/process.hpp"
#include "platform/secret_process.hpp"
#include "platform/terminal.hpp"

namespace sv::cmd {
namespace {

// A password file, and what is kept of a password command's output.
constexpr size_t kMaxPasswordFileBytes = 4096;
// Thirty seconds, converted to milliseconds where the run options are built.
constexpr std::chrono::seconds kCommandLimit{30};
constexpr const char* kFileVariable = "SV_PASSWORD_FILE";
constexpr const char* kCommandVariable = "SV_PASSWORD_COMMAND";

// A variable that is set but empty counts as not given: SV_PASSWORD_FILE= with SV_PASSWORD_COMMAND
// set runs the command.
std::optional<std::string> given(const char* variable) {
  auto value = platform::Getenv(variable);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The first line, trimmed of surrounding white space (a CR before the line
// feed included), as a typed answer is.
Secret firstLine(const Secret& text) {
  // With no line feed, find gives npos and the whole text is the line: "  pw \r\nrest" becomes
  // "pw".
  std::string_view line = text.View().substr(0, text.View().find('\n'));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return Secret(line);
}

Result<Secret> fromFile(const std::string& path) {
  const std::string context = "password file " + path;
  // The error is prefixed with "password file PATH".
  auto bytes = platform::ReadPrivateFile(path, kMaxPasswordFileBytes);
  if (!bytes) return Wrap(context, bytes.error());
  Secret password = firstLine(*bytes);
  if (password.empty()) return Fail(context + ": the first line is empty");
  return password;
}

// Only spaces and tabs separate words, and quotes are kept as ordinary characters: "  pass  show
// 'my vault' " gives pass, show, 'my and vault'.
std::vector<std::string> splitOnBlanks(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

Result<Secret> fromCommand(const std::string& line) {
  std::vector<std::string> argv = splitOnBlanks(line);
  if (argv.empty()) return Fail("password command: " + std::string(kCommandVariable) + " names no program");
  // The program is resolved through PATH, and argv[0] becomes the full path.
  auto program = platform::LookPath(argv[0]);
  if (!program) return Fail("password command: command not found: " + argv[0]);
  argv[0] = *program;
  // Its standard input stays clear of the command's data; its errors are
  // the user's to see.
  platform::SecretRunOptions options{
      .max_output = kMaxPasswordFileBytes,
      .limit = std::chrono::duration_cast<std::chrono::milliseconds>(kCommandLimit),
      .env = withoutPasswordSources(platform::CurrentEnvironment())};
  auto ran = platform::RunWithSecret(*program, argv, options);
  if (!ran) return Wrap("password command", ran.error());
  // A timeout is reported before the exit status is looked at.
  if (ran->timed_out) {
    return Fail("password command: stopped after " + std::to_string(kCommandLimit.count()) +
                " s without an answer");
  }
  if (!ran->ended.Succeeded()) return Fail("password command failed: " + ran->ended.ExitText());
  Secret password = firstLine(ran->out);
  if (password.empty()) return Fail("password command printed no password");
  return password;
}

}  // namespace

bool passwordSourceGiven(const GlobalOptions& globals) {
  // Checks presence only; whether a source works is found out when askMasterPassword reads it.
  return !globals.password_file.empty() || given(kFileVariable) || given(kCommandVariable);
}

Result<Secret> askMasterPassword(const GlobalOptions& globals, const std::string& prompt,
                                 vault::PromptInput input) {
  // --password-file wins even when either variable is set.
  if (!globals.password_file.empty()) return fromFile(globals.password_file);
  if (auto file = given(kFileVariable)) return fromFile(*file);
  if (auto command = given(kCommandVariable)) return fromCommand(*command);
  return promptMasterPassword(prompt, input);
}

Status requireTerminal(vault::PromptInput input) {
  // Only terminal input needs a controlling terminal; standard input is never checked here.
  if (input == vault::PromptInput::kTerminal && !platform::HasControllingTerminal()) {
    return Fail("no terminal for the master password (use --password-file)");
  }
  return {};
}

Result<Secret> promptMasterPassword(const std::string& prompt, vault::PromptInput input) {
  SV_TRY(requireTerminal(input));
  return vault::PromptPassword(prompt, input);
}

std::vector<std::string> withoutPasswordSources(std::vector<std::string> env) {
  // Only entries starting with the exact name and "=" are removed, so SV_PASSWORD_FILE_OLD=x
  // stays.
  std::erase_if(env, [](const std::string& entry) {
    return entry.starts_with(std::string(kFileVariable) + "=") ||
           entry.starts_with(std::string(kCommandVariable) + "=");
  });
  return env;
}

}  // namespace sv::cmd
