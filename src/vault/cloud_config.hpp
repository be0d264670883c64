// The cloud configuration: which server and store a vault file is mirrored
// to, kept in a small JSON file beside the vault (Files::CloudConfig). Every call reads or writes the
// file afresh; nothing is cached, so the functions are safe from any thread
// (concurrent writers of one file leave one of their versions whole).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/error.hpp"
#include "util/json.hpp"

namespace sv::vault {

struct CloudConfig {
  std::string url;       // server base address as entered at setup
  std::string store_id;  // store on that server
  std::string token;     // store token, the bearer credential of every sync call
};

// The configuration, or nullopt when there is no file or one of its three
// members is empty. Fails with "read cloud config: ..." when the file exists
// but cannot be read and "parse cloud config: ..." when it is not the JSON
// object it should be.
Result<std::optional<CloudConfig>> LoadCloudConfig(const std::string& vault_path);

// Writes the file (0600) through "<file>.tmp" and a rename, creating the
// directory (0700) first. The file-system error is returned as it is; the
// previous file stays whole on every failure.
Status SaveCloudConfig(const std::string& vault_path, const CloudConfig& config);

// Removes the file; a missing file is no error.
Status DeleteCloudConfig(const std::string& vault_path);

// Members of the JSON records cloud sync reads (the configuration file, the
// server's answers). A member is found by its name, or failing that by a
// name that differs only in letter case; an absent or null member reads as
// empty or 0. A member of another type fails with
// `json: cannot unmarshal TYPE into field "NAME" of type string` (or int64).
Status CheckRecord(const Json& value);  // an object or null
Result<std::string> StringMember(const Json& record, const std::string& name);
Result<int64_t> Int64Member(const Json& record, const std::string& name);

}  // namespace sv::vault
