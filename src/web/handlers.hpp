// What each route does with the one open vault: validation, the vault
// operation, the save, the writer's after-save steps (session refresh and
// audit line, never a cloud push), then the answer. Every change is saved
// at once with the master password held for the run. Handle may run on
// many threads at once: the vault takes its own locks for each operation
// and keeps saves apart.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <memory>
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
// The answer to an address that names nothing: "404 page not found".
Reply NotFound();

// The request's form fields, from its body and then its query; a missing
// field reads as "".
using Form = std::map<std::string, std::string, std::less<>>;

class Handlers {
 public:
  // on_unsavable is told (once) when the file can no longer be saved with
  // the password; it may be empty.
  Handlers(vault::Vault& vault, std::string vault_path, const Secret& password, const Pages& pages,
           std::function<void(const std::string&)> on_unsavable = {})
      : vault_(vault), path_(std::move(vault_path)), password_(password), pages_(pages),
        on_unsavable_(std::move(on_unsavable)) {}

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
  // The vault as the file holds it now; the refusal when that fails.
  std::optional<Reply> Fresh() const;
  // Applies the change (refused with fail_status and its message when it
  // does not apply), saves, and runs the writer's after-save steps. A
  // failed save takes the change back out of memory and is the 500 answer.
  std::optional<Reply> Commit(std::shared_ptr<vault::Change> change, int fail_status,
                              vault::Writer writer, const std::string& project,
                              const std::string& key) const;
  // The answer for an error that leaves the file unsavable with the
  // password, told to on_unsavable_ once; nullopt for any other error.
  std::optional<Reply> Unsavable(const Error& err) const;
  TemplateData SecretArea(const std::string& project) const;
  TemplateData ProjectList() const;

  vault::Vault& vault_;
  std::string path_;
  const Secret& password_;
  const Pages& pages_;
  std::function<void(const std::string&)> on_unsavable_;
  mutable std::once_flag told_;
};

}  // namespace sv::web
