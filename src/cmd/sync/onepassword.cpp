/*
 * Builds the argument lists for the op tool, parses its vault listing, reads a numbered vault
 * choice and renders a project's secrets as KEY=VALUE lines. The argument builders return vectors,
 * so each value, the note content included, is a single element of the list.
 */
#include "cmd/sync/onepassword.hpp"

#include <cctype>
#include <limits>

#include "util/json.hpp"
#include "vault/cloud_config.hpp"

namespace sv::cmd {
namespace {

// These are the characters that make buildEnvContent write a value in double quotes.
bool needsQuotes(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '#': case '$': case '`':
    case '!':
      return true;
    default:
      return false;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string opNoteTitle(const std::string& project) { return "sv: " + project; }

std::vector<std::string> opVaultListArgs() { return {"vault", "list", "--format", "json"}; }

std::vector<std::string> opItemGetArgs(const std::string& title, const std::string& op_vault) {
  return {"item", "get", title, "--vault", op_vault};
}

std::vector<std::string> opItemEditArgs(const std::string& title, const std::string& op_vault,
                                        const std::string& content) {
  return {"item", "edit", title, "--vault", op_vault, "notesPlain=" + content};
}

std::vector<std::string> opItemCreateArgs(const std::string& title, const std::string& op_vault,
                                          const std::string& content) {
  return {"item",    "create", "--category", "Secure Note", "--title",
          title,     "--vault", op_vault,    "notesPlain=" + content};
}

// A null document yields no vaults and any other non-array fails; one entry without a string id
// and name fails the whole list.
Result<std::vector<opVaultInfo>> parseOPVaultList(const std::string& text) {
  SV_ASSIGN(Json parsed, JsonParse(text));
  std::vector<opVaultInfo> vaults;
  if (parsed.is_null()) return vaults;
  if (!parsed.is_array()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(parsed) + " into the vault list of type array");
  }
  for (const Json& entry : parsed) {
    SV_TRY(vault::CheckRecord(entry));
    opVaultInfo info;
    SV_ASSIGN(info.id, vault::StringMember(entry, "id"));
    SV_ASSIGN(info.name, vault::StringMember(entry, "name"));
    vaults.push_back(std::move(info));
  }
  return vaults;
}

std::optional<size_t> parseVaultChoice(const std::string& answer, size_t count) {
  // Example with count 3: " 2" gives index 1. "0", "4", "-1", "" or a number too large for
  // unsigned long long give nothing. Text after the digits is ignored, so "2x" also gives index 1.
  size_t i = 0;
  while (i < answer.size() && isBlank(answer[i])) ++i;
  bool negative = false;
  if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';
  unsigned long long value = 0;
  size_t digits = 0;
  for (; i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])); ++i, ++digits) {
    unsigned d = static_cast<unsigned>(answer[i] - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (digits == 0 || negative || value < 1 || value > count) return std::nullopt;
  return static_cast<size_t>(value - 1);
}

std::string buildEnvContent(const vault::Secrets& secrets) {
  std::string content;
  for (const auto& [key, value] : secrets) {
    content += key;
    content += '=';
    bool quoted = false;
    // One such character anywhere quotes the whole value. Inside the quotes only backslash and
    // double quote are escaped, so the value a"b becomes KEY="a\"b" and a $ stays as it is.
    for (char c : value) quoted = quoted || needsQuotes(c);
    if (!quoted) {
      content += value;
    } else {
      content += '"';
      for (char c : value) {
        if (c == '\\' || c == '"') content += '\\';
        content += c;
      }
      content += '"';
    }
    content += '\n';
  }
  return content;
}

}  // namespace sv::cmd
