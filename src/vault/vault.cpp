#include "vault/vault.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "vault/crypto.hpp"

namespace sv::vault {
namespace {

constexpr size_t kSaltSize = 32;
constexpr const char* kDecryptFailed = "could not decrypt vault: invalid password or corrupted file";

struct Envelope {
  std::string salt, nonce, ciphertext;
};

Result<Envelope> ParseEnvelope(const std::string& text) {
  SV_ASSIGN(Json doc, JsonParse(text));
  if (doc.is_null()) return Envelope{};
  if (!doc.is_object()) return Fail("json: cannot unmarshal " + JsonTypeName(doc) + " into vault file");
  if (const Json* v = FindField(doc, "version"); v && !v->is_null() && !v->is_number_integer()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*v) + " into field version of type int");
  }
  Envelope env;
  for (auto [name, target] : {std::pair{"salt", &env.salt}, std::pair{"nonce", &env.nonce},
                              std::pair{"ciphertext", &env.ciphertext}}) {
    const Json* v = FindField(doc, name);
    if (!v || v->is_null()) continue;
    if (!v->is_string()) {
      return Fail(std::string("json: cannot unmarshal ") + JsonTypeName(*v) + " into field " + name +
                  " of type []byte");
    }
    SV_ASSIGN(*target, Base64Decode(v->get<std::string>()));
  }
  return env;
}

}  // namespace

Result<std::string> DataDir() {
  SV_ASSIGN(std::string home, platform::HomeDir());
  return platform::Join(home, ".sorvane");
}

Result<std::string> DefaultVaultPath() {
  SV_ASSIGN(std::string dir, DataDir());
  return platform::Join(dir, "vault.json");
}

bool Exists(const std::string& path) { return platform::Exists(path); }

Status ValidateName(const std::string& name) {
  if (name.empty()) return Fail("name must not be empty");
  if (name.size() > 128) return Fail("name must be 128 characters or fewer");
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return Fail("name may only contain letters, digits, underscores, hyphens, and dots");
  }
  return {};
}

Result<std::string> MarshalData(const Data& data) {
  Json projects = Json::object();
  for (const auto& [name, project] : data.projects) {
    Json vars = Json::object();
    for (const auto& [k, v] : project.vars) vars[k] = v;
    projects[name] = Json{{"vars", std::move(vars)}};
  }
  auto text = JsonDump(Json{{"projects", std::move(projects)}});
  if (!text) return Fail("a project name, key or value is not valid UTF-8 text");
  return text;
}

Result<Data> UnmarshalData(const std::string& text) {
  SV_ASSIGN(Json doc, JsonParse(text));
  Data data;
  if (doc.is_null()) return data;
  if (!doc.is_object()) return Fail("json: cannot unmarshal " + JsonTypeName(doc) + " into vault data");
  const Json* projects = FindField(doc, "projects");
  if (!projects || projects->is_null()) return data;
  if (!projects->is_object()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*projects) + " into field projects");
  }
  for (const auto& [name, record] : projects->items()) {
    Project& project = data.projects[name];
    if (record.is_null()) continue;
    if (!record.is_object()) {
      return Fail("json: cannot unmarshal " + JsonTypeName(record) + " into project " + Quote(name));
    }
    SV_ASSIGN(project.vars, StringMap(FindField(record, "vars"), "vars"));
  }
  return data;
}

Result<std::unique_ptr<Vault>> Vault::Open(const std::string& path, const std::string& password) {
  auto raw = platform::ReadFile(path);
  if (!raw) {
    const std::string dir = platform::Dir(path);
    if (auto st = platform::Stat(dir); st && !st->is_dir) {
      return Fail(dir + " exists as a file instead of a directory\n\nIf this is a leftover "
                  ".sorvane project-config file, remove it and re-run:\n  rm " + dir);
    }
    if (platform::IsNotFound(raw.error())) return std::make_unique<Vault>();
    return Wrap("reading vault", raw.error());
  }
  auto env = ParseEnvelope(*raw);
  if (!env) return Wrap("parsing vault file", env.error());
  if (env->nonce.size() != kNonceSize) return Fail(kDecryptFailed);
  auto key = DeriveKey(password, env->salt);
  if (!key) return Fail(kDecryptFailed);  // a salt no writer of the format produces
  auto plain = Unseal(*key, env->nonce, env->ciphertext);
  if (!plain) return Fail(kDecryptFailed);
  auto data = UnmarshalData(*plain);
  if (!data) return Wrap("parsing vault data", data.error());
  return std::make_unique<Vault>(std::move(*data));
}

Status Vault::Save(const std::string& path, const std::string& password) {
  // Whole saves are serialised: in this process by save_mu_, across
  // processes by a lock file beside the vault. A later save therefore never
  // writes an older snapshot, and two saves never share the temporary file.
  std::lock_guard save_guard(save_mu_);
  if (auto made = platform::MkdirAll(platform::Dir(path), 0700); !made) {
    return Wrap("creating vault directory", made.error());
  }
  auto file_lock = platform::FileLock::Acquire(path + ".lock");
  if (!file_lock) return Wrap("writing temp vault", file_lock.error());

  std::string plain;
  {
    std::shared_lock lock(mu_);
    auto text = MarshalData(data_);
    if (!text) return Wrap("marshaling vault data", text.error());
    plain = std::move(*text);
  }
  auto salt = RandomBytes(kSaltSize);
  if (!salt) return Wrap("generating salt", salt.error());
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return Wrap("generating nonce", nonce.error());
  auto key = DeriveKey(password, *salt);
  if (!key) return Wrap("creating cipher", key.error());
  auto sealed = Seal(*key, *nonce, plain);
  if (!sealed) return Wrap("creating GCM", sealed.error());

  // Keys in the envelope's own order, not sorted.
  std::string envelope = "{\"version\":1,\"salt\":\"" + Base64Encode(*salt) + "\",\"nonce\":\"" +
                         Base64Encode(*nonce) + "\",\"ciphertext\":\"" + Base64Encode(*sealed) +
                         "\"}";
  const std::string tmp = path + ".tmp";
  if (auto w = platform::WriteFileDurably(tmp, envelope, 0600); !w) {
    return Wrap("writing temp vault", w.error());
  }
  if (auto r = platform::RenameDurably(tmp, path); !r) return Wrap("saving vault", r.error());
  return {};
}

void Vault::Set(const std::string& project, const std::string& key, const std::string& value) {
  std::unique_lock lock(mu_);
  data_.projects[project].vars[key] = value;
}

std::pair<std::string, bool> Vault::Get(const std::string& project, const std::string& key) const {
  std::shared_lock lock(mu_);
  auto p = data_.projects.find(project);
  if (p == data_.projects.end()) return {"", false};
  auto v = p->second.vars.find(key);
  if (v == p->second.vars.end()) return {"", false};
  return {v->second, true};
}

Secrets Vault::GetAll(const std::string& project) const {
  std::shared_lock lock(mu_);
  auto p = data_.projects.find(project);
  return p == data_.projects.end() ? Secrets{} : p->second.vars;
}

std::vector<std::string> Vault::ListKeys(const std::string& project) const {
  std::shared_lock lock(mu_);
  std::vector<std::string> keys;
  if (auto p = data_.projects.find(project); p != data_.projects.end()) {
    for (const auto& [k, v] : p->second.vars) keys.push_back(k);
  }
  return keys;
}

Status Vault::Delete(const std::string& project, const std::string& key) {
  std::unique_lock lock(mu_);
  auto p = data_.projects.find(project);
  if (p == data_.projects.end()) return Fail("project " + Quote(project) + " not found");
  if (p->second.vars.erase(key) == 0) {
    return Fail("key " + Quote(key) + " not found in project " + Quote(project));
  }
  return {};
}

std::vector<std::string> Vault::ListProjects() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, p] : data_.projects) names.push_back(name);
  return names;
}

Status Vault::CreateProject(const std::string& project) {
  std::unique_lock lock(mu_);
  if (data_.projects.contains(project)) return Fail("project " + Quote(project) + " already exists");
  data_.projects[project];
  return {};
}

Status Vault::DeleteProject(const std::string& project) {
  std::unique_lock lock(mu_);
  if (data_.projects.erase(project) == 0) return Fail("project " + Quote(project) + " not found");
  return {};
}

}  // namespace sv::vault
