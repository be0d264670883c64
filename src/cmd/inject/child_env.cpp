/*
 * Builds a child program's environment: inherited NAME=value entries are indexed by name, each
 * secret is set over them in place, and for Terraform each secret's TF_VAR_ name is filled in too.
 */
#include "cmd/inject/child_env.hpp"

#include <algorithm>
#include <unordered_map>

#include "util/text.hpp"

namespace sv::cmd {
namespace {

// The entries by name, keeping their order, for setting in place.
class Environment {
 public:
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      // An entry without "=" is indexed under its whole text; when a name appears twice only the
      // first entry is indexed, so Get and Set see that one.
      index_.try_emplace(entries_[i].substr(0, entries_[i].find('=')), i);
    }
  }
  // Returns the whole "NAME=value" entry, not the value alone.
  const std::string* Get(const std::string& name) const {
    auto at = index_.find(name);
    return at == index_.end() ? nullptr : &entries_[at->second];
  }
  void Set(const std::string& name, const std::string& value) {
    auto [at, added] = index_.try_emplace(name, entries_.size());
    if (added) {
      entries_.push_back(name + "=" + value);
    } else {
      entries_[at->second] = name + "=" + value;
    }
  }
  std::vector<std::string> Take() { return std::move(entries_); }

 private:
  std::vector<std::string> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

bool environmentCannotCarry(const std::string& value) { return value.find('\0') != std::string::npos; }

bool isTerraform(const std::string& program) {
  return program == "terraform" || (program.size() >= 10 && program.ends_with("/terraform"));
}

// Example: "DB-Password" gives "TF_VAR_db_password".
std::string terraformName(const std::string& key) {
  std::string name = ToLower(key);
  std::replace(name.begin(), name.end(), '-', '_');
  return "TF_VAR_" + name;
}

std::vector<std::string> childEnvironment(std::vector<std::string> env, const vault::Secrets& secrets,
                                          bool terraform) {
  Environment merged(std::move(env));
  for (const auto& [key, value] : secrets) merged.Set(key, value);
  if (terraform) {
    for (const auto& [key, value] : secrets) {
      const std::string name = terraformName(key);
      const std::string* current = merged.Get(name);
      // An entry exactly one byte longer than the name is "NAME=", an empty value; a TF_VAR_
      // variable that has content is left alone.
      if (!current || current->size() == name.size() + 1) merged.Set(name, value);
    }
  }
  return merged.Take();
}

}  // namespace sv::cmd
