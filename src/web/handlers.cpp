#include "web/handlers.hpp"

#include <algorithm>

#include "util/encoding.hpp"
#include "util/text.hpp"
#include "vault/writers.hpp"
#include "web/assets.hpp"

namespace sv::web {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// Written after the project list when a project is deleted: htmx swaps it
// out of band over the whole secret area.
constexpr const char* kEmptyAreaFragment =
    "<div id=\"secret-area\" hx-swap-oob=\"true\"><div class=\"p-8\"><p class=\"text-sm "
    "text-gray-400\">← Select a project to view secrets</p></div></div>";

std::string Field(const Form& form, std::string_view name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

// Browsers resolve "." and ".." path segments even when percent-encoded, so
// a name that is one of them cannot be addressed from the page.
bool Addressable(std::string_view name) { return name != "." && name != ".."; }
constexpr const char* kNotAddressable = ". and .. cannot be used in the page's addresses";

TemplateData Flag(bool on) { return TemplateData(on ? "1" : ""); }

TemplateData Row(const std::string& project, const std::string& key) {
  TemplateData row;
  row.set("Project", project);
  row.set("Key", key);
  row.set("KeySelector", CssIdent(key));
  row.set("ProjectPath", PercentEncode(project));
  row.set("KeyPath", PercentEncode(key));
  row.set("Reachable", Flag(Addressable(key)));
  return row;
}

std::string CountText(size_t n) {
  return std::to_string(n) + (n == 1 ? " secret" : " secrets");
}

std::string ContentTypeOf(std::string_view name) {
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

// Names and values are stored as JSON text, which only carries UTF-8: a
// change holding anything else could never be saved, and would keep every
// later save of the run from landing. A value beyond the limit every
// writer keeps is refused before it is taken in.
std::optional<Reply> RefuseValue(const std::string& project, const std::string& value) {
  if (!ValidUtf8(project)) return Refusal(400, "invalid project name: not valid UTF-8 text");
  if (value.size() > vault::kMaxValueBytes) {
    return Refusal(413, "invalid value: larger than " + std::to_string(vault::kMaxValueBytes) +
                            " bytes (1 MiB)");
  }
  if (!ValidUtf8(value)) return Refusal(400, "invalid value: not valid UTF-8 text");
  return std::nullopt;
}

// What a save says when another process replaced the file with one that
// this password does not open (Vault::Save and Vault::Refresh).
constexpr std::string_view kReplaced = "another process replaced the vault";

}  // namespace

Reply Refusal(int status, std::string message) {
  return {status, "text/plain; charset=utf-8", std::move(message) + "\n",
          {{"X-Content-Type-Options", "nosniff"}}};
}

Reply NotFound() { return Refusal(404, "404 page not found"); }

Reply Handlers::Handle(Route route, const std::vector<std::string>& p, const std::string& rest,
                       const Form& form) const {
  if (route == Route::kStatic) return Static(rest);
  // Every view and change starts from the file as it is now: a command
  // line change made meanwhile is shown, and a change is checked against it.
  if (auto stale = Fresh()) return *stale;
  switch (route) {
    case Route::kStatic: return Static(rest);
    case Route::kIndex: return Index();
    case Route::kSecretList: return SecretList(p[0]);
    case Route::kSetSecret: return SetSecret(p[0], form);
    case Route::kDeleteSecret: return DeleteSecret(p[0], p[1]);
    case Route::kRevealSecret: return RevealSecret(p[0], p[1]);
    case Route::kSecretRow: return SecretRow(p[0], p[1]);
    case Route::kEditSecret: return EditSecret(p[0], p[1]);
    case Route::kUpdateSecret: return UpdateSecret(p[0], p[1], form);
    case Route::kCreateProject: return CreateProject(form);
    case Route::kDeleteProject: return DeleteProject(p[0]);
  }
  return NotFound();
}

Reply Handlers::Index() const { return Render("page", ProjectList()); }

Reply Handlers::Static(const std::string& rest) const {
  auto name = PercentDecode(rest);
  auto bytes = name ? Asset("static/" + *name) : std::nullopt;
  if (!bytes) return NotFound();
  return {200, ContentTypeOf(*name), std::string(*bytes), {}};
}

Reply Handlers::SecretList(const std::string& project) const {
  return Render("secret-area", SecretArea(project));
}

Reply Handlers::SetSecret(const std::string& project, const Form& form) const {
  std::string key = ToUpper(TrimSpace(Field(form, "key")));
  std::string value = Field(form, "value");
  if (auto valid = vault::ValidateName(key); !valid) {
    return Refusal(400, "invalid key: " + valid.error().Text());
  }
  if (!Addressable(key)) return Refusal(400, std::string("invalid key: ") + kNotAddressable);
  if (auto refused = RefuseValue(project, value)) return *refused;
  if (auto failed = Commit(vault::SetSecretChange(project, key, value), 400,
                           vault::Writer::kWebSetSecret, project, key)) {
    return *failed;
  }
  return Render("secret-rows", SecretArea(project));
}

Reply Handlers::DeleteSecret(const std::string& project, const std::string& key) const {
  // Any name the vault holds may go, whatever its spelling.
  if (auto failed = Commit(vault::DeleteSecretChange(project, key), 404,
                           vault::Writer::kWebDeleteSecret, project, key)) {
    return *failed;
  }
  return {200, "", "", {}};
}

Reply Handlers::RevealSecret(const std::string& project, const std::string& key) const {
  auto [value, found] = vault_.Get(project, key);
  if (!found) return Refusal(404, "not found");
  TemplateData data = Row(project, key);
  data.set("Value", value);
  return Render("reveal-value", data);
}

Reply Handlers::SecretRow(const std::string& project, const std::string& key) const {
  return Render("secret-row", Row(project, key));
}

Reply Handlers::EditSecret(const std::string& project, const std::string& key) const {
  auto [value, found] = vault_.Get(project, key);
  if (!found) return Refusal(404, "not found");
  TemplateData data = Row(project, key);
  data.set("Value", value);
  return Render("edit-row", data);
}

Reply Handlers::UpdateSecret(const std::string& project, const std::string& key,
                             const Form& form) const {
  std::string value = Field(form, "value");
  // Names the vault holds are taken as they are; a new one must pass the
  // name rule, as it would when added.
  auto projects = vault_.ListProjects();
  bool project_exists = std::binary_search(projects.begin(), projects.end(), project);
  if (!project_exists && (!vault::ValidateName(project) || !Addressable(project))) {
    return Refusal(400, "invalid project name");
  }
  if (!vault_.Get(project, key).second && (!vault::ValidateName(key) || !Addressable(key))) {
    return Refusal(400, "invalid key name");
  }
  if (auto refused = RefuseValue(project, value)) return *refused;
  if (auto failed = Commit(vault::SetSecretChange(project, key, value), 400,
                           vault::Writer::kWebUpdateSecret, project, key)) {
    return *failed;
  }
  return Render("secret-row", Row(project, key));
}

Reply Handlers::CreateProject(const Form& form) const {
  std::string name = TrimSpace(Field(form, "name"));
  if (auto valid = vault::ValidateName(name); !valid) {
    return Refusal(400, "invalid project name: " + valid.error().Text());
  }
  if (!Addressable(name)) return Refusal(400, std::string("invalid project name: ") + kNotAddressable);
  if (auto failed = Commit(vault::CreateProjectChange(name), 409, vault::Writer::kWebCreateProject,
                           name, "")) {
    return *failed;
  }
  return Render("project-list", ProjectList());
}

Reply Handlers::DeleteProject(const std::string& project) const {
  if (auto failed = Commit(vault::DeleteProjectChange(project), 404,
                           vault::Writer::kWebDeleteProject, project, "")) {
    return *failed;
  }
  // The list's own rendering failure is not reported: the deletion stands
  // and the fragment still clears the area.
  std::string list = pages_.Render("project-list", ProjectList()).value_or("");
  return {200, kHtml, list + kEmptyAreaFragment, {}};
}

Reply Handlers::Render(std::string_view name, const TemplateData& data) const {
  auto html = pages_.Render(name, data);
  if (!html) return Refusal(500, html.error().Text());
  return {200, kHtml, std::move(*html), {}};
}

std::optional<Reply> Handlers::Unsavable(const Error& err) const {
  const std::string text = err.Text();
  if (!text.starts_with(kReplaced)) return std::nullopt;
  const std::string message =
      text + "\nThe vault file was replaced (by sv passwd, restore or pull?) and does not open with "
             "the password this manager was started with, so nothing more can be saved here. "
             "Restart sv manage to go on.";
  if (on_unsavable_) std::call_once(told_, [&] { on_unsavable_(text); });
  return Refusal(500, message);
}

std::optional<Reply> Handlers::Fresh() const {
  auto fresh = vault_.Refresh(path_, password_.View());
  if (fresh) return std::nullopt;
  if (auto unsavable = Unsavable(fresh.error())) return unsavable;
  return Refusal(500, fresh.error().Text());
}

std::optional<Reply> Handlers::Commit(std::shared_ptr<vault::Change> change, int fail_status,
                                      vault::Writer writer, const std::string& project,
                                      const std::string& key) const {
  if (auto applied = vault_.Apply(change); !applied) {
    return Refusal(fail_status, applied.error().Text());
  }
  if (auto saved = vault_.Save(path_, password_.View()); !saved) {
    // Kept in memory, the change would show as stored while the file
    // lacks it, and land at some later save the user never asked for.
    vault_.Discard(change);
    if (auto unsavable = Unsavable(saved.error())) return unsavable;
    return Refusal(500, saved.error().Text());
  }
  // A failed session refresh is ignored: the change is saved and the
  // session catches up when it is opened again.
  std::ignore = vault::FinishWrite(writer, vault::Files(path_), &vault_,
                                   {.project = project, .key = key});
  return std::nullopt;
}

TemplateData Handlers::SecretArea(const std::string& project) const {
  TemplateData rows{TemplateData::type::list};
  auto keys = vault_.ListKeys(project);
  for (const auto& key : keys) rows.push_back(Row(project, key));
  TemplateData area;
  area.set("Project", project);
  area.set("ProjectPath", PercentEncode(project));
  area.set("Count", CountText(keys.size()));
  area.set("Secrets", rows);
  return area;
}

TemplateData Handlers::ProjectList() const {
  TemplateData names{TemplateData::type::list};
  for (const auto& name : vault_.ListProjects()) {
    TemplateData entry;
    entry.set("Name", name);
    entry.set("Path", PercentEncode(name));
    entry.set("Reachable", Flag(Addressable(name)));
    names.push_back(entry);
  }
  TemplateData list;
  list.set("Projects", names);
  return list;
}

}  // namespace sv::web
