// Cloud sync: the vault file mirrored, exactly as it lies on disk (still
// encrypted), to a store on the user's Tarnwick server. Three calls on a
// store (read its metadata, push, pull) and the two hooks other commands
// run so that sync happens without being asked. Every call reads its
// configuration afresh and uses a fresh HTTP client with a total time limit;
// calls block their caller. Safe from any thread; a pull and a save of the
// same vault file are kept apart by the vault's lock file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "util/error.hpp"
#include "vault/cloud_config.hpp"

namespace sv::vault {

inline constexpr std::chrono::seconds kSyncTimeLimit{30};

// How a call talks to the store and writes the vault: the time limit of
// each exchange, and the steps of the pull's durable write (shown to hooks
// when given). Tests pass their own; everything else takes the defaults.
struct SyncOptions {
  std::chrono::milliseconds time_limit = kSyncTimeLimit;
  platform::FileSystemHooks* hooks = nullptr;
};

// A store's metadata as the server reports it.
struct SyncInfo {
  int64_t version = 0;     // 0 while the store holds nothing
  std::string hash;        // LocalHash of the stored file
  std::string updated_at;  // RFC 3339
};

// The url without its trailing "/" characters.
std::string BaseURL(const CloudConfig& config);
// BaseURL + "/api/v1/sorvane/sync/" + store id + "/"; characters of the
// store id that would change the address's meaning are percent-escaped.
std::string SyncAddress(const CloudConfig& config);

// The store's metadata. Fails with "cloud: ..." when the server cannot be
// reached, answers another status than 200 ("cloud: server returned N") or
// an answer that does not decode ("cloud: decode response: ..."); an address
// that does not parse is returned as it is.
Result<SyncInfo> GetSyncInfo(const CloudConfig& config, const SyncOptions& options = {});

// Uploads the vault file as it is once no other upload of it is in flight
// (Files::SyncLock, held until the answer), and records the hash of what
// was uploaded (Files::CloudSynced). A missing vault file is a success
// without any call. Fails with "cloud push: ..."; a refusal carries the status and the
// server's trimmed answer: "cloud push: server returned 409: conflict".
Status Push(const CloudConfig& config, const std::string& vault_path, const SyncOptions& options = {});

// Downloads the store's copy and puts it in the vault file's place when the
// local file's hash differs from the store's. Waits for an upload of the
// same vault in flight (Files::SyncLock) before it reads the store, and
// records the hash of what it pulled, or of the local file when it equals
// the store's (Files::CloudSynced). True when the file was
// replaced; false for an empty store or an equal file. A local vault that
// differs is first copied to the backups directory beside it, and the
// copy's path is put in kept_copy (even when the pull then fails). The vault
// file is replaced only by the rename of a fresh temporary file beside it
// (Files::kPullTempSuffix), so on every failure ("cloud pull: ...") it
// stays as it was.
Result<bool> Pull(const CloudConfig& config, const std::string& vault_path,
                  std::string* kept_copy = nullptr, const SyncOptions& options = {});

// Lowercase hexadecimal SHA-256 of the bytes, 64 characters.
std::string LocalHash(std::string_view bytes);

// Why an automatic pull left a local file that differs from the store's.
enum class HeldBack {
  kNone,
  kLocalChanges,  // the local file changed since the last sync, the store did not
  kBothChanged,   // both changed since the last sync (or nothing was ever synced)
};

// What an automatic pull or push did. Nothing at all without a cloud
// configuration (or with a damaged one).
struct SyncReport {
  std::string kept_copy;       // the local vault's copy made before a pull replaced it
  bool replaced = false;       // a pull put the store's copy in place
  HeldBack held_back = HeldBack::kNone;  // a pull left local changes alone
  std::optional<Error> error;  // the pull or push failed; the caller goes on
};
// Pulls when the vault has a cloud configuration, but replaces an existing
// local file only when it is the one last pushed or pulled (compared under
// the vault's lock); otherwise it says in held_back why it left it.
SyncReport AutoPull(const std::string& vault_path);
// Pushes when the vault has a cloud configuration, unless the store's copy
// changed since the last sync (it is neither the copy last pushed or
// pulled nor the local file): then nothing is uploaded and held_back says
// kBothChanged, so one machine's save never drops another's from the store.
SyncReport AutoPush(const std::string& vault_path);

}  // namespace sv::vault
