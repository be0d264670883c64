#include "web/handlers.hpp"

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
    "text-gray-600\">← Select a project to view secrets</p></div></div>";

std::string Field(const Form& form, std::string_view name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

TemplateData Row(const std::string& project, const std::string& key) {
  TemplateData row;
  row.set("Project", project);
  row.set("Key", key);
  row.set("KeySelector", CssIdent(key));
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
// later save of the run from landing.
std::optional<Reply> RefuseNonUtf8(const std::string& project, const std::string& value) {
  if (!ValidUtf8(project)) return Refusal(400, "invalid project name: not valid UTF-8 text");
  if (!ValidUtf8(value)) return Refusal(400, "invalid value: not valid UTF-8 text");
  return std::nullopt;
}

}  // namespace

Reply Refusal(int status, std::string message) {
  return {status, "text/plain; charset=utf-8", std::move(message) + "\n",
          {{"X-Content-Type-Options", "nosniff"}}};
}

Reply Handlers::Handle(Route route, const std::vector<std::string>& p, const std::string& rest,
                       const Form& form) const {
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
  return Refusal(404, "404 page not found");
}

Reply Handlers::Index() const { return Render("page", ProjectList()); }

Reply Handlers::Static(const std::string& rest) const {
  auto name = PercentDecode(rest);
  auto bytes = name ? Asset("static/" + *name) : std::nullopt;
  if (!bytes) return Refusal(404, "404 page not found");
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
  if (auto refused = RefuseNonUtf8(project, value)) return *refused;
  vault_.Set(project, key, value);
  if (auto failed = SaveAndFinish(vault::Writer::kWebSetSecret, project, key)) return *failed;
  return Render("secret-rows", SecretArea(project));
}

Reply Handlers::DeleteSecret(const std::string& project, const std::string& key) const {
  if (!vault::ValidateName(project)) return Refusal(400, "invalid project name");
  if (!vault::ValidateName(key)) return Refusal(400, "invalid key name");
  if (auto deleted = vault_.Delete(project, key); !deleted) {
    return Refusal(404, deleted.error().Text());
  }
  if (auto failed = SaveAndFinish(vault::Writer::kWebDeleteSecret, project, key)) return *failed;
  return {200, "", "", {}};
}

Reply Handlers::RevealSecret(const std::string& project, const std::string& key) const {
  auto [value, found] = vault_.Get(project, key);
  if (!found) return Refusal(404, "not found");
  TemplateData data = Row("", key);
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
  if (!vault::ValidateName(project)) return Refusal(400, "invalid project name");
  if (!vault::ValidateName(key)) return Refusal(400, "invalid key name");
  if (auto refused = RefuseNonUtf8(project, value)) return *refused;
  vault_.Set(project, key, value);
  if (auto failed = SaveAndFinish(vault::Writer::kWebUpdateSecret, project, key)) return *failed;
  return Render("secret-row", Row(project, key));
}

Reply Handlers::CreateProject(const Form& form) const {
  std::string name = TrimSpace(Field(form, "name"));
  if (auto valid = vault::ValidateName(name); !valid) {
    return Refusal(400, "invalid project name: " + valid.error().Text());
  }
  if (auto created = vault_.CreateProject(name); !created) {
    return Refusal(409, created.error().Text());
  }
  if (auto failed = SaveAndFinish(vault::Writer::kWebCreateProject, name, "")) return *failed;
  return Render("project-list", ProjectList());
}

Reply Handlers::DeleteProject(const std::string& project) const {
  if (!vault::ValidateName(project)) return Refusal(400, "invalid project name");
  if (auto deleted = vault_.DeleteProject(project); !deleted) {
    return Refusal(404, deleted.error().Text());
  }
  if (auto failed = SaveAndFinish(vault::Writer::kWebDeleteProject, project, "")) return *failed;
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

std::optional<Reply> Handlers::SaveAndFinish(vault::Writer writer, const std::string& project,
                                             const std::string& key) const {
  if (auto saved = vault_.Save(path_, password_.View()); !saved) {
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
  area.set("Count", CountText(keys.size()));
  area.set("Secrets", rows);
  return area;
}

TemplateData Handlers::ProjectList() const {
  TemplateData names{TemplateData::type::list};
  for (const auto& name : vault_.ListProjects()) names.push_back(TemplateData(name));
  TemplateData list;
  list.set("Projects", names);
  return list;
}

}  // namespace sv::web
