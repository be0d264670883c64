/*
 * Reads, writes and deletes the cloud configuration file kept beside a vault. It also holds the
 * lenient JSON member readers that the sync client uses for the server's records. A member that is
 * missing or null reads as its zero value, and a member of the wrong type fails with a "json:
 * cannot unmarshal" message. A configuration missing any of its three fields counts as no
 * configuration at all.
 */
#include "vault/cloud_config.hpp"

#include <limits>

#include "platform/files.hpp"
#include "vault/files.hpp"

namespace sv::vault {
namespace {

// 1 MiB, the most bytes the configuration read accepts.
constexpr int64_t kMaxCloudConfigBytes = 1 << 20;

Error TypeError(const Json& value, const std::string& name, const std::string& type) {
  return Error("json: cannot unmarshal " + JsonTypeName(value) + " into field \"" + name +
               "\" of type " + type);
}

}  // namespace

Status CheckRecord(const Json& value) {
  // A null document passes as a record, so each of its members then reads as its zero value.
  if (value.is_object() || value.is_null()) return {};
  return Fail("json: cannot unmarshal " + JsonTypeName(value) + " into an object");
}

Result<std::string> StringMember(const Json& record, const std::string& name) {
  const Json* member = FindField(record, name);
  if (!member || member->is_null()) return std::string();
  if (!member->is_string()) return std::unexpected(TypeError(*member, name, "string"));
  return member->get<std::string>();
}

Result<int64_t> Int64Member(const Json& record, const std::string& name) {
  const Json* member = FindField(record, name);
  if (!member || member->is_null()) return int64_t{0};
  // Signed integers pass as they are; an unsigned one passes only up to INT64_MAX. For example,
  // 9223372036854775808 fails, and so does a float such as 1.5.
  if (member->is_number_integer() && !member->is_number_unsigned()) {
    return member->get<int64_t>();
  }
  if (member->is_number_unsigned() &&
      member->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(member->get<uint64_t>());
  }
  return std::unexpected(TypeError(*member, name, "int64"));
}

Result<std::optional<CloudConfig>> LoadCloudConfig(const std::string& vault_path) {
  auto text = platform::ReadRegularFile(Files(vault_path).CloudConfig(), kMaxCloudConfigBytes);
  if (!text) {
    // No file means no configuration rather than an error; any other read failure is reported.
    if (platform::IsNotFound(text.error())) return std::optional<CloudConfig>();
    return Wrap("read cloud config", text.error());
  }
  auto parsed = JsonParse(*text);
  if (!parsed) return Wrap("parse cloud config", parsed.error());
  if (auto ok = CheckRecord(*parsed); !ok) return Wrap("parse cloud config", ok.error());
  CloudConfig config;
  // The first member that is not a string or null fails the whole load.
  for (auto [name, field] : {std::pair{"url", &config.url}, std::pair{"store_id", &config.store_id},
                             std::pair{"token", &config.token}}) {
    auto value = StringMember(*parsed, name);
    if (!value) return Wrap("parse cloud config", value.error());
    *field = std::move(*value);
  }
  // An empty url, store id or token is treated like a missing file, so the automatic pull and push
  // then do nothing.
  if (config.url.empty() || config.store_id.empty() || config.token.empty()) {
    return std::optional<CloudConfig>();
  }
  return std::optional<CloudConfig>(std::move(config));
}

Status SaveCloudConfig(const std::string& vault_path, const CloudConfig& config) {
  const std::string path = Files(vault_path).CloudConfig();
  // The members in their fixed order, each value escaped as JSON writes it.
  std::string text = "{\n";
  for (auto [name, value] : {std::pair{"url", &config.url}, std::pair{"store_id", &config.store_id},
                             std::pair{"token", &config.token}}) {
    SV_ASSIGN(std::string quoted, JsonDump(Json(*value)));
    // Only the last member, the token, gets no trailing comma, which keeps the object valid JSON.
    text += std::string("  \"") + name + "\": " + quoted + (name == std::string("token") ? "\n" : ",\n");
  }
  text += "}";
  SV_TRY(platform::MkdirAll(platform::Dir(path), 0700));
  // A leftover temporary file may carry wider permissions than 0600.
  std::ignore = platform::Remove(path + ".tmp");
  return platform::ReplaceFile(path, text, 0600, ".tmp");
}

Status DeleteCloudConfig(const std::string& vault_path) {
  // What was last synced with a store means nothing for the next one.
  std::ignore = platform::Remove(Files(vault_path).CloudSynced());
  auto removed = platform::Remove(Files(vault_path).CloudConfig());
  // A configuration that is already gone counts as deleted, so deleting twice succeeds.
  if (!removed && !platform::IsNotFound(removed.error())) return removed;
  return {};
}

}  // namespace sv::vault
