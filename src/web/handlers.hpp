// What each route does with the one open vault: validation, the vault
// operation, the save, the writer's after-save steps (session refresh and
// audit line, never a cloud push), then the answer. Every change is saved
// at once with the master password held for the run. Handle may run on
// many threads at once: the vault takes its own locks for each operation
// and keeps saves apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/secret.hpp"
#include "vault/vault.hpp"
#include "vault/writers.hpp"
#include "web/pages.hpp"
#include "web/router.hpp"

namespace sv::web {

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A plain-text refusal: the message and a line feed, with nosniff.
Reply Refusal(int status, std::string message);

// The request's form fields, from its body and then its query; a missing
// field reads as "".
using Form = std::map<std::string, std::string, std::less<>>;

class Handlers {
 public:
  Handlers(vault::Vault& vault, std::string vault_path, const Secret& password, const Pages& pages)
      : vault_(vault), path_(std::move(vault_path)), password_(password), pages_(pages) {}

  // The answer for a matched route; params are the route's decoded path
  // segments in order, rest the encoded path below a prefix route.
  Reply Handle(Route route, const std::vector<std::string>& params, const std::string& rest,
               const Form& form) const;

 private:
  Reply Index() const;
  Reply Static(const std::string& rest) const;
  Reply SecretList(const std::string& project) const;
  Reply SetSecret(const std::string& project, const Form& form) const;
  Reply DeleteSecret(const std::string& project, const std::string& key) const;
  Reply RevealSecret(const std::string& project, const std::string& key) const;
  Reply SecretRow(const std::string& project, const std::string& key) const;
  Reply EditSecret(const std::string& project, const std::string& key) const;
  Reply UpdateSecret(const std::string& project, const std::string& key, const Form& form) const;
  Reply CreateProject(const Form& form) const;
  Reply DeleteProject(const std::string& project) const;

  Reply Render(std::string_view name, const TemplateData& data) const;
  // The save and the writer's after-save steps; a failed save is the 500 answer.
  std::optional<Reply> SaveAndFinish(vault::Writer writer, const std::string& project,
                                     const std::string& key) const;
  TemplateData SecretArea(const std::string& project) const;
  TemplateData ProjectList() const;

  vault::Vault& vault_;
  std::string path_;
  const Secret& password_;
  const Pages& pages_;
};

}  // namespace sv::web
