// One change to a vault's data. A Vault applies each change at once and
// keeps it until the change is saved, so that it can be applied again on a
// fresh copy of the file when another process replaced the file meanwhile.
// A change is applied under the vault's data lock only; it is not itself
// safe to share between threads.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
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

class Change {
 public:
  virtual ~Change() = default;
  // Applies the change to data. Fails with the message the change would
  // give on its own, leaving data as it was.
  virtual Status ApplyTo(Data& data) = 0;
};

// Sets a key, creating the project when missing; always applies.
std::shared_ptr<Change> SetSecretChange(std::string project, std::string key, std::string value);
// Fails when the project or the key is missing.
std::shared_ptr<Change> DeleteSecretChange(std::string project, std::string key);
// Fails when the project exists.
std::shared_ptr<Change> CreateProjectChange(std::string project);
// Fails when the project is missing.
std::shared_ptr<Change> DeleteProjectChange(std::string project);

// Sets many keys of one project. With keep_existing, a key the project
// already holds is skipped instead. After each application the counts
// describe that application, so after a save they describe what was saved.
class ImportChange : public Change {
 public:
  ImportChange(std::string project, std::vector<std::pair<std::string, std::string>> entries,
               bool keep_existing)
      : project_(std::move(project)), entries_(std::move(entries)), keep_existing_(keep_existing) {}
  Status ApplyTo(Data& data) override;
  int imported() const { return imported_; }
  int skipped() const { return skipped_; }

 private:
  std::string project_;
  std::vector<std::pair<std::string, std::string>> entries_;
  bool keep_existing_;
  int imported_ = 0, skipped_ = 0;
};

}  // namespace sv::vault
