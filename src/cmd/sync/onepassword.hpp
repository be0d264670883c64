// What sv says to 1Password's command-line tool `op` and how it reads op's
// answers: the argument vectors of the four calls, the vault list, the
// choice typed at the vault question and the content of a project's note.
// Running op is left to the `sync 1password` command (cmd/sync.cpp).
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "vault/change.hpp"

namespace sv::cmd {

// Where the not-found message sends users.
inline constexpr const char* kOPDocsURL = "https://developer.1password.com/docs/cli/get-started/";

// One entry of `op vault list --format json`; other keys are ignored.
struct opVaultInfo {
  std::string id;    // "id"
  std::string name;  // "name", the one passed back to op
};

// "sv: " followed by the project name.
std::string opNoteTitle(const std::string& project);

// The arguments after "op", one value each; no shell ever sees them.
std::vector<std::string> opVaultListArgs();
std::vector<std::string> opItemGetArgs(const std::string& title, const std::string& op_vault);
// The edit and create calls carry the note whole in one "notesPlain=" argument.
std::vector<std::string> opItemEditArgs(const std::string& title, const std::string& op_vault,
                                        const std::string& content);
std::vector<std::string> opItemCreateArgs(const std::string& title, const std::string& op_vault,
                                          const std::string& content);

// The vaults of op's JSON answer, in its order. null reads as no vaults.
// Members are found by name, or failing that by a name differing only in
// letter case. Fails with the JSON reader's message for text that is not
// JSON, and with `json: cannot unmarshal TYPE into ...` for an answer of
// the wrong shape.
Result<std::vector<opVaultInfo>> parseOPVaultList(const std::string& text);

// The vault chosen by the number at the start of answer (white space before
// it allowed, anything after it ignored), as an index from 0; nullopt when
// there is no number or it is not between 1 and count.
std::optional<size_t> parseVaultChoice(const std::string& answer, size_t count);

// One "KEY=value\n" line per secret in key order. A value holding a space,
// tab, line feed, double or single quote, backslash, "#", "$", "`" or "!"
// is written in double quotes with its backslashes doubled and its double
// quotes escaped; every other value is written as it is.
std::string buildEnvContent(const vault::Secrets& secrets);

}  // namespace sv::cmd
