/*
 * Holds the four single edits as private subclasses of Change, reachable only through the factory
 * functions that return them as shared pointers, and the bulk ImportChange. Each ApplyTo edits
 * Data in place. The ones that can fail check first and only then mutate, so a failing change
 * leaves the data untouched.
 */
#include "vault/change.hpp"

#include "util/text.hpp"

namespace sv::vault {
namespace {

class SetSecret : public Change {
 public:
  SetSecret(std::string project, std::string key, std::string value)
      : project_(std::move(project)), key_(std::move(key)), value_(std::move(value)) {}
  Status ApplyTo(Data& data) override {
    // operator[] creates a missing project and overwrites any existing value, so this never fails,
    // and applying it twice gives the same data.
    data.projects[project_].vars[key_] = value_;
    return {};
  }

 private:
  std::string project_, key_, value_;
};

class DeleteSecret : public Change {
 public:
  DeleteSecret(std::string project, std::string key)
      : project_(std::move(project)), key_(std::move(key)) {}
  Status ApplyTo(Data& data) override {
    auto p = data.projects.find(project_);
    if (p == data.projects.end()) return Fail("project " + Quote(project_) + " not found");
    // erase returns how many keys it removed, so 0 means the key was absent and nothing changed.
    if (p->second.vars.erase(key_) == 0) {
      return Fail("key " + Quote(key_) + " not found in project " + Quote(project_));
    }
    return {};
  }

 private:
  std::string project_, key_;
};

class CreateProject : public Change {
 public:
  explicit CreateProject(std::string project) : project_(std::move(project)) {}
  Status ApplyTo(Data& data) override {
    if (data.projects.contains(project_)) return Fail("project " + Quote(project_) + " already exists");
    // operator[] inserts an empty Project; the check above ensures it is a new entry.
    data.projects[project_];
    return {};
  }

 private:
  std::string project_;
};

class DeleteProject : public Change {
 public:
  explicit DeleteProject(std::string project) : project_(std::move(project)) {}
  Status ApplyTo(Data& data) override {
    if (data.projects.erase(project_) == 0) return Fail("project " + Quote(project_) + " not found");
    return {};
  }

 private:
  std::string project_;
};

}  // namespace

std::shared_ptr<Change> SetSecretChange(std::string project, std::string key, std::string value) {
  return std::make_shared<SetSecret>(std::move(project), std::move(key), std::move(value));
}
std::shared_ptr<Change> DeleteSecretChange(std::string project, std::string key) {
  return std::make_shared<DeleteSecret>(std::move(project), std::move(key));
}
std::shared_ptr<Change> CreateProjectChange(std::string project) {
  return std::make_shared<CreateProject>(std::move(project));
}
std::shared_ptr<Change> DeleteProjectChange(std::string project) {
  return std::make_shared<DeleteProject>(std::move(project));
}

Status ImportChange::ApplyTo(Data& data) {
  // The counts restart because the same change may be applied again to a fresh copy.
  imported_ = skipped_ = 0;
  for (const auto& [key, value] : entries_) {
    // The project comes into being with its first imported key only.
    auto p = data.projects.find(project_);
    // With keep_existing, a key repeated in entries is skipped the second time:
    // [("k","1"),("k","2")] on a missing project gives imported 1, skipped 1 and keeps "1".
    // Without it, both count as imported and "2" wins.
    if (keep_existing_ && p != data.projects.end() && p->second.vars.contains(key)) {
      ++skipped_;
      continue;
    }
    data.projects[project_].vars[key] = value;
    ++imported_;
  }
  return {};
}

}  // namespace sv::vault
