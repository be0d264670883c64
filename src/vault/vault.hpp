// The vault: every project's secrets, decrypted in memory, and the file it
// lives in (Argon2id-derived key, AES-256-GCM). One Vault may be shared by
// many threads: each operation takes the reader/writer lock for its own run,
// and saves of one Vault are serialised whole.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace sv::vault {

using Secrets = std::map<std::string, std::string>;  // byte order, like the file

struct Project {
  Secrets vars;
};

struct Data {
  std::map<std::string, Project> projects;
};

// ~/.sorvane/vault.json; the home directory's error is passed on unchanged.
Result<std::string> DefaultVaultPath();
// The data directory ~/.sorvane.
Result<std::string> DataDir();
// True when anything at all is at path.
bool Exists(const std::string& path);
// The name rule for keys and projects; the error text says which part failed.
Status ValidateName(const std::string& name);

// The compact plaintext of the data, keys in byte order, "<", ">", "&"
// escaped. Fails when a name or value is not valid UTF-8.
Result<std::string> MarshalData(const Data& data);
Result<Data> UnmarshalData(const std::string& text);

class Vault {
 public:
  Vault() = default;
  explicit Vault(Data data) : data_(std::move(data)) {}

  // Reads and decrypts the file at path; a missing file yields an empty
  // vault without checking the password.
  static Result<std::unique_ptr<Vault>> Open(const std::string& path, const std::string& password);
  // Encrypts the content under password with a fresh salt and nonce and
  // replaces the file whole.
  Status Save(const std::string& path, const std::string& password);

  void Set(const std::string& project, const std::string& key, const std::string& value);
  // The value and true, or "" and false when the project or key is missing.
  std::pair<std::string, bool> Get(const std::string& project, const std::string& key) const;
  Secrets GetAll(const std::string& project) const;
  std::vector<std::string> ListKeys(const std::string& project) const;
  Status Delete(const std::string& project, const std::string& key);
  std::vector<std::string> ListProjects() const;
  Status CreateProject(const std::string& project);
  Status DeleteProject(const std::string& project);

 private:
  Data data_;
  mutable std::shared_mutex mu_;  // guards data_
  std::mutex save_mu_;            // one save at a time, snapshot to rename
};

}  // namespace sv::vault
