#include "platform/secret_service.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include "platform/dl_posix.hpp"
#include "platform/env.hpp"

namespace sv::platform {
namespace {

using posix::Resolve;

struct SecretLibrary {
  decltype(&secret_service_get_sync) service_get_sync;
  decltype(&secret_password_lookup_nonpageable_sync) lookup;
  decltype(&secret_password_store_sync) store;
  decltype(&secret_password_clear_sync) clear;
  decltype(&secret_password_free) password_free;
  decltype(&g_error_free) error_free;
  decltype(&g_object_unref) object_unref;
};

// The attribute names are the entry's format: stores from other versions
// must keep finding it.
const SecretSchema kSchema = {
    "sv.MasterPassword",
    SECRET_SCHEMA_NONE,
    {
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"vault", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};
constexpr const char* kApplication = "sv";

std::optional<SecretLibrary> Load() {
  void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  SecretLibrary lib{};
  // GLib's functions come from libsecret's own dependencies, which a
  // lookup through its handle searches too.
  bool ok = Resolve(handle, "secret_service_get_sync", lib.service_get_sync) &&
            Resolve(handle, "secret_password_lookup_nonpageable_sync", lib.lookup) &&
            Resolve(handle, "secret_password_store_sync", lib.store) &&
            Resolve(handle, "secret_password_clear_sync", lib.clear) &&
            Resolve(handle, "secret_password_free", lib.password_free) &&
            Resolve(handle, "g_error_free", lib.error_free) &&
            Resolve(handle, "g_object_unref", lib.object_unref);
  if (!ok) return std::nullopt;
  return lib;
}

// The library, once a service has answered; null otherwise.
const SecretLibrary* Connected() {
  static const std::optional<SecretLibrary> connected = []() -> std::optional<SecretLibrary> {
    // Without an address GLib would try to start a bus of its own (X11
    // autolaunch): no keyring is what the user has then.
    auto address = Getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || address->empty()) return std::nullopt;
    auto lib = Load();
    if (!lib) return std::nullopt;
    // Opening a session is a round trip to the service itself, so a bus
    // on which nobody serves the keyring answers "no" here, not later.
    GError* error = nullptr;
    SecretService* service = lib->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) lib->error_free(error);
    if (!service) return std::nullopt;
    lib->object_unref(service);
    return lib;
  }();
  return connected ? &*connected : nullptr;
}

// "keyring: REASON", freeing the error.
Error Failure(const SecretLibrary& lib, GError* error) {
  std::string why = error && error->message ? error->message : "the service did not answer";
  if (error) lib.error_free(error);
  return Error("keyring: " + why);
}

}  // namespace

bool SecretServiceAvailable() { return Connected() != nullptr; }

Result<std::optional<Secret>> KeyringLookup(const std::string& vault_path) {
  const SecretLibrary* lib = Connected();
  if (!lib) return Fail("keyring: no Secret Service on the session bus");
  GError* error = nullptr;
  gchar* found = lib->lookup(&kSchema, nullptr, &error, "application", kApplication, "vault",
                             vault_path.c_str(), nullptr);
  if (error) return std::unexpected(Failure(*lib, error));
  if (!found) return std::optional<Secret>();
  // Copied into a zeroing buffer; the library wipes its own copy as it frees it.
  Secret password{std::string_view(found)};
  lib->password_free(found);
  return std::optional<Secret>(std::move(password));
}

Status KeyringStore(const std::string& vault_path, const std::string& label, const Secret& password) {
  const SecretLibrary* lib = Connected();
  if (!lib) return Fail("keyring: no Secret Service on the session bus");
  GError* error = nullptr;
  gboolean stored = lib->store(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), password.Str().c_str(),
                               nullptr, &error, "application", kApplication, "vault", vault_path.c_str(),
                               nullptr);
  if (error || !stored) return std::unexpected(Failure(*lib, error));
  return {};
}

Result<bool> KeyringClear(const std::string& vault_path) {
  const SecretLibrary* lib = Connected();
  if (!lib) return Fail("keyring: no Secret Service on the session bus");
  GError* error = nullptr;
  gboolean removed = lib->clear(&kSchema, nullptr, &error, "application", kApplication, "vault",
                                vault_path.c_str(), nullptr);
  if (error) return std::unexpected(Failure(*lib, error));
  return removed != FALSE;
}

}  // namespace sv::platform
