/*
 * Implements the cloud command group. setup asks for a server URL and an access token, lists the
 * stores the token can see, lets the user pick one, asks for its store token, saves the config for
 * the vault and pulls. push, pull, status and reset then act on that saved config. Text that came
 * from the server passes through serverText before printing, and every line, prompts included,
 * goes to standard error. Each subcommand is a leaf wrapped around one run function that receives
 * the captured GlobalOptions.
 */
#include "cmd/sync/cloud.hpp"

#include <cctype>
#include <cstdio>
#include <limits>

#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/terminal.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "vault/cloud_client.hpp"
#include "vault/cloud_config.hpp"
#include "vault/files.hpp"
#include "vault/prompt.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kExampleURL = "https://tarnwick.example.com";

// Names, ids and times from the server, with their control characters
// shown as "?".
std::string serverText(std::string_view text) {
  return TerminalSafe(text, ShowControls::AsQuestionMarks);
}

std::string trimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The first bytes of a text from the server, shortened at a character
// boundary and marked with mark when something was cut off.
std::string shortened(const std::string& text, size_t bytes, const std::string& mark) {
  // The byte limit applies to the text after control characters are replaced, not to the raw
  // server text.
  std::string safe = serverText(text);
  if (safe.size() <= bytes) return safe;
  // Starting at the limit, the cut moves back over UTF-8 continuation bytes (10xxxxxx). With bytes
  // 8 and a two-byte character at offsets 7 and 8, cut stops at 7, so the result is 7 bytes plus
  // mark rather than half a character.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
  return safe.substr(0, cut) + mark;
}

// A decimal integer at the start of text (optional sign, then digits); 0
// when there is none or it does not fit.
long long leadingInteger(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    int d = text[i] - '0';
    // Checked before multiplying: value*10+d fits exactly when value <= (max-d)/10, so the first
    // digit that would overflow returns 0 instead.
    if (value > (std::numeric_limits<long long>::max() - d) / 10) return 0;
    value = value * 10 + d;
  }
  if (digits == 0) return 0;
  return negative ? -value : value;
}

// "2024-05-01 13:45:00" in the local time zone, or the text itself when it
// is not an RFC 3339 time.
std::string localDateTime(const std::string& rfc3339) {
  auto t = platform::ParseRfc3339(rfc3339);
  if (!t) return serverText(rfc3339);
  // Only the part after the T is rewritten, so the date keeps its dashes: YYYY-MM-DDTHH-MM-SS
  // becomes YYYY-MM-DD HH:MM:SS. A stamp with no T is returned unchanged.
  std::string stamp = platform::LocalFileStamp(*t);  // 2024-05-01T13-45-00
  auto sep = stamp.find('T');
  if (sep == std::string::npos) return stamp;
  stamp[sep] = ' ';
  for (size_t i = sep + 1; i < stamp.size(); ++i) {
    if (stamp[i] == '-') stamp[i] = ':';
  }
  return stamp;
}

// The body must pass CheckRecord. An absent or null stores field means no stores, and a non-array
// field fails. Each entry must pass CheckRecord and carry a string id, a string name and an
// integer version, or the whole list fails.
Result<std::vector<remoteStore>> decodeStores(const std::string& body) {
  SV_ASSIGN(Json parsed, JsonParse(body));
  SV_TRY(vault::CheckRecord(parsed));
  std::vector<remoteStore> stores;
  const Json* list = FindField(parsed, "stores");
  if (!list || list->is_null()) return stores;
  if (!list->is_array()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*list) +
                " into field \"stores\" of type array");
  }
  for (const Json& entry : *list) {
    SV_TRY(vault::CheckRecord(entry));
    remoteStore store;
    SV_ASSIGN(store.id, vault::StringMember(entry, "id"));
    SV_ASSIGN(store.name, vault::StringMember(entry, "name"));
    SV_ASSIGN(store.version, vault::Int64Member(entry, "version"));
    stores.push_back(std::move(store));
  }
  return stores;
}

Result<vault::CloudConfig> requireCloudConfig(const GlobalOptions& globals) {
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  SV_ASSIGN(auto config, vault::LoadCloudConfig(vault_path));
  // A config that fails to load returns its own error; only an absent config gets this message.
  if (!config) return Fail("cloud sync not configured — run: sv cloud setup");
  return *config;
}

Status runSetup(const GlobalOptions& globals) {
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  // An existing config ends setup successfully without changing anything. A config that fails to
  // load does not stop setup, which then goes on to write a new one.
  if (auto existing = vault::LoadCloudConfig(vault_path); existing && *existing) {
    Err("Cloud sync is already configured.\n");
    Err("Config: " + vault::Files(vault_path).CloudConfig() + "\n");
    Err("Run  sv cloud reset  to remove the current config first.\n");
    return {};
  }

  Err("\nsv cloud sync setup\n" + RuleLine(19) + "\nVault: " + vault_path + "\n\n");

  SV_ASSIGN(std::string typed_url,
            promptLine(std::string("Tarnwick URL (e.g. ") + kExampleURL + "): "));
  const std::string url = trimTrailingSlashes(TrimSpace(typed_url));
  if (url.empty()) return Fail("URL must not be empty");

  SV_ASSIGN(std::string typed_access, vault::PromptSecret("Tarnwick access token (tw_...): "));
  const std::string access_token = TrimSpace(typed_access);
  if (access_token.empty()) return Fail("access token must not be empty");

  Err("\nFetching available stores...\n");
  auto stores = listRemoteStores(url, access_token);
  if (!stores) return Wrap("failed to list stores", stores.error());
  if (stores->empty()) {
    return Fail("no stores found – create one at " + url + "/settings/sorvane first");
  }

  Err("\nAvailable stores:\n");
  for (size_t i = 0; i < stores->size(); ++i) {
    const remoteStore& s = (*stores)[i];
    // A version above 0 is shown as, for example, v3 for version 3; 0 or below shows empty,
    // matching remoteStore's rule.
    std::string state = s.version > 0 ? "v" + std::to_string(s.version) : "empty";
    Err("  [" + std::to_string(i + 1) + "] " + serverText(s.name) + "  (" + state +
        ")  id: " + shortened(s.id, 8, "…") + "\n");
  }
  Err("\n");

  // With one store, it is used without asking. Otherwise the answer is read as a number: with
  // three stores "2" picks index 1, while "0", "4" or "x" (for which leadingInteger gives 0) fail
  // and name the answer.
  const remoteStore* chosen = &stores->front();
  if (stores->size() == 1) {
    Err("Using store '" + serverText(chosen->name) + "'.\n");
  } else {
    SV_ASSIGN(std::string answer,
              promptLine("Select store [1-" + std::to_string(stores->size()) + "]: "));
    long long n = leadingInteger(TrimSpace(answer));
    if (n < 1 || n > static_cast<long long>(stores->size())) {
      return Fail("invalid choice: " + answer);
    }
    chosen = &(*stores)[static_cast<size_t>(n - 1)];
  }

  Err("\nConnecting to store '" + serverText(chosen->name) + "' (" +
      shortened(chosen->id, 8, "…") + ")\n");
  Err("Enter the store token (sx_...) – shown once at creation or after token rotation.\n");
  Err("If lost: rotate at " + url + "/settings/sorvane\n\n");

  SV_ASSIGN(std::string typed_token, vault::PromptSecret("Store token (sx_...): "));
  const std::string store_token = TrimSpace(typed_token);
  if (store_token.empty()) return Fail("store token must not be empty");

  // The config is saved before the pull, so a failed pull only warns; setup still succeeds and the
  // config stays in place.
  vault::CloudConfig config{url, chosen->id, store_token};
  if (auto saved = vault::SaveCloudConfig(vault_path, config); !saved) {
    return Wrap("save cloud config", saved.error());
  }

  Err("\nConfig saved. Pulling vault from cloud...\n");
  std::string kept_copy;
  auto replaced = vault::Pull(config, vault_path, &kept_copy);
  // The kept copy is reported before the outcome is examined, because the pull may have kept a
  // copy even when it failed.
  if (!kept_copy.empty()) Err("Previous local vault saved to " + kept_copy + "\n");
  if (!replaced) {
    Err("Warning: pull failed: " + replaced.error().Text() + "\n");
    Err("(Check that the store token is correct.)\n");
  } else if (*replaced) {
    Err("Vault restored from cloud.\n");
  } else {
    Err("Store is empty – nothing to pull yet.\n");
  }
  Err("\nCloud sync is now active. Changes are synced automatically.\n");
  return {};
}

Status runPush(const GlobalOptions& globals) {
  SV_ASSIGN(auto config, requireCloudConfig(globals));
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  // The config is required first, and a missing vault file fails before any upload is attempted.
  if (!vault::Exists(vault_path)) return Fail("no local vault found at " + vault_path);
  Err("Pushing vault to cloud...\n");
  SV_TRY(vault::Push(config, vault_path));
  Err("Done.\n");
  return {};
}

Status runPull(const GlobalOptions& globals) {
  SV_ASSIGN(auto config, requireCloudConfig(globals));
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  Err("Pulling vault from cloud...\n");
  std::string kept_copy;
  auto pulled = vault::Pull(config, vault_path, &kept_copy);
  // This is printed before SV_ASSIGN can return the pull's error, so a copy kept by a failed pull
  // is still reported.
  if (!kept_copy.empty()) Err("Previous local vault saved to " + kept_copy + "\n");
  SV_ASSIGN(bool replaced, std::move(pulled));
  Err(replaced ? "Vault updated from cloud.\n" : "Already up to date.\n");
  return {};
}

Status runStatus(const GlobalOptions& globals) {
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  SV_ASSIGN(auto config, vault::LoadCloudConfig(vault_path));
  // Having no config is reported as a normal outcome, not an error; a config that fails to load
  // still returns its error.
  if (!config) {
    Err("Cloud sync not configured.  Run: sv cloud setup\n");
    return {};
  }
  Err("\n  sv cloud sync status\n  " + RuleLine(38) + "\n");
  Err("  Vault   : " + vault_path + "\n");
  Err("  Server  : " + config->url + "\n");
  Err("  Store   : " + serverText(config->store_id) + "\n");

  auto info = vault::GetSyncInfo(*config);
  if (!info) {
    Err("  Cloud   : unreachable (" + info.error().Text() + ")\n");
  } else if (info->version != 0) {
    Err("  Version : " + std::to_string(info->version) + "\n");
    Err("  Hash    : " + shortened(info->hash, 16, "...") + "\n");
    Err("  Updated : " + localDateTime(info->updated_at) + "\n");
  } else {
    Err("  Cloud   : empty (no data pushed yet)\n");
  }

  // The Sync line compares the local file's hash with the store's. Equal hashes print "up to
  // date", and different ones print a difference only when the store holds data. An empty or
  // unreachable store, or an unreadable local file, therefore prints no Sync line.
  if (vault::Exists(vault_path)) {
    if (auto local = platform::ReadFile(vault_path); local) {
      if (info && vault::LocalHash(*local) == info->hash) {
        Err("  Sync    : up to date\n");
      } else if (info && info->version > 0) {
        Err("  Sync    : local differs from cloud\n");
      }
    }
  }
  Err("\n");
  return {};
}

Status runReset(const GlobalOptions& globals) {
  SV_ASSIGN(std::string vault_path, resolveVaultPath(globals));
  // A failed deletion returns its error; this function does nothing else to the vault's files.
  SV_TRY(vault::DeleteCloudConfig(vault_path));
  Err("Cloud sync configuration removed.\n");
  return {};
}

std::unique_ptr<Command> leaf(const GlobalOptions& globals, const std::string& name,
                              const std::string& short_help, Status (*body)(const GlobalOptions&)) {
  // globals is captured by reference, so the GlobalOptions must outlive the returned command; the
  // command accepts no arguments.
  auto cmd = std::make_unique<Command>(name, short_help);
  cmd->args = Args::None();
  cmd->run = [&globals, body](Command&, const std::vector<std::string>&) { return body(globals); };
  return cmd;
}

std::unique_ptr<Command> newCloudSetupCmd(const GlobalOptions& globals) {
  auto cmd = leaf(globals, "setup", "Configure Tarnwick cloud sync", runSetup);
  cmd->long_help = std::string(
                       "Connects sv to an existing Tarnwick secret store.\n"
                       "\n"
                       "You will need:\n"
                       "  1. The URL of your Tarnwick instance (e.g. ") +
                   kExampleURL +
                   ")\n"
                   "  2. A Tarnwick access token with 'repo' scope (create at /settings/tokens)\n"
                   "  3. The store token (sx_...) – shown once when created or after token rotation\n"
                   "\n"
                   "Create stores at: <tarnwick-url>/settings/sorvane";
  return cmd;
}

std::unique_ptr<Command> newCloudPushCmd(const GlobalOptions& globals) {
  return leaf(globals, "push", "Upload local vault to the cloud (overwrites cloud version)", runPush);
}
std::unique_ptr<Command> newCloudPullCmd(const GlobalOptions& globals) {
  return leaf(globals, "pull", "Download vault from the cloud (overwrites local version)", runPull);
}
std::unique_ptr<Command> newCloudStatusCmd(const GlobalOptions& globals) {
  return leaf(globals, "status", "Show cloud sync status", runStatus);
}
std::unique_ptr<Command> newCloudResetCmd(const GlobalOptions& globals) {
  return leaf(globals, "reset", "Remove cloud sync configuration", runReset);
}

}  // namespace

Result<std::vector<remoteStore>> listRemoteStores(const std::string& base_url,
                                                  const std::string& access_token) {
  // Trailing slashes are dropped before the API path is appended, while error messages quote
  // base_url exactly as passed.
  SV_ASSIGN(auto req, platform::NewHttpRequest(
                          "GET", trimTrailingSlashes(base_url) + "/api/v1/sorvane/stores"));
  req.headers.emplace_back("Authorization", "Bearer " + access_token);
  auto resp = platform::SendHttp(req, kStoreListTimeLimit);
  if (!resp) return Wrap("connect to " + base_url, resp.error());
  // 401 is tested before the general non-200 case so that a rejected token gets its own message
  // rather than "server returned 401".
  if (resp->status == 401) return Fail("invalid Tarnwick token");
  if (resp->status != 200) return Fail("server returned " + std::to_string(resp->status));
  auto stores = decodeStores(resp->body);
  if (!stores) return Wrap("parse response", stores.error());
  return stores;
}

Result<std::string> promptLine(const std::string& prompt) {
  Err(prompt);
  const std::string line = platform::ReadLine();
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // Leading whitespace is skipped, the word runs to the next whitespace, and any non-space after
  // it fails: "  3 " gives "3", "1 2" fails, and an empty line gives "".
  size_t start = 0;
  while (start < line.size() && space(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !space(line[end])) ++end;
  for (size_t i = end; i < line.size(); ++i) {
    if (!space(line[i])) return Fail("expected newline");
  }
  return line.substr(start, end - start);
}

std::unique_ptr<Command> newCloudCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("cloud", "Tarnwick cloud sync – back up and restore your vault");
  cmd->AddCommand(newCloudSetupCmd(globals));
  cmd->AddCommand(newCloudPushCmd(globals));
  cmd->AddCommand(newCloudPullCmd(globals));
  cmd->AddCommand(newCloudStatusCmd(globals));
  cmd->AddCommand(newCloudResetCmd(globals));
  return cmd;
}

}  // namespace sv::cmd
