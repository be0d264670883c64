// The vault: every project's secrets, decrypted in memory, and the file it
// lives in (Argon2id-derived key, AES-256-GCM). One Vault may be shared by
// many threads: each operation takes the reader/writer lock for its own run,
// and saves of one Vault are serialised whole.
//
// Other processes may replace the file while a Vault is open (another
// command's save, a restore, a cloud pull). A save notices that under the
// file lock, reads the file again with the password it was given and
// applies this Vault's unsaved changes on top, so no process silently drops
// another's change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/change.hpp"
#include "vault/files.hpp"

namespace sv::vault {

// No vault file is read beyond this size.
inline constexpr int64_t kMaxVaultFileBytes = int64_t{64} << 20;
// The largest value sv takes in, from any door (import, the web manager,
// standard input), so one file or form can never fill the vault alone.
inline constexpr size_t kMaxValueBytes = 1 << 20;

// True when anything at all is at path.
bool Exists(const std::string& path);
// True when replacing path would put another file in the place of the
// vault file at vault_path: the vault's own path (a link there too, when
// the vault is used through one), or another name of the file it leads to
// (a hard link, a path through a linked directory). Any other link at
// path is replaced, not written through: false.
bool IsVaultFile(const std::string& path, const std::string& vault_path);
// Puts bytes in the vault file's place whole, under the lock that saves
// take, so a restore never shares the temporary file with a save and a
// waiting save sees the restored file. With keep_copy and a vault file
// present, that file is first written as a new pre-restore backup under
// the same lock, so no save can land between the copy and the
// replacement; returns that backup's path ("" when there was no vault).
// A copy that cannot be made fails the whole: it is the way back.
Result<std::string> ReplaceVaultFile(const std::string& path, const std::string& bytes, bool keep_copy);
// Removes the temporary files a killed writer left beside the vault; only
// under files.Lock(), which every writer of such a file holds.
void RemoveStaleTemps(const Files& files);
// Where a replacement of the vault file at path lands: a symbolic link is
// followed, so the link stays and its target is replaced. Lock and
// temporary file sit beside that target.
Result<Files> ReplacementFiles(const std::string& path);
// The name rule for keys and projects; the error text says which part failed.
Status ValidateName(const std::string& name);

// The compact plaintext of the data, keys in byte order, "<", ">", "&"
// escaped. Fails when a name or value is not valid UTF-8.
Result<std::string> MarshalData(const Data& data);
Result<Data> UnmarshalData(const std::string& text);

class Vault {
 public:
  Vault() = default;
  explicit Vault(Data data) : data_(std::move(data)), base_(data_) {}
  // A vault whose saves show each step of their durable write to hooks.
  explicit Vault(platform::FileSystemHooks* hooks) : hooks_(hooks) {}

  // Reads and decrypts the file at path; a missing file yields an empty
  // vault without checking the password.
  static Result<std::unique_ptr<Vault>> Open(const std::string& path, std::string_view password);
  // Encrypts the content under password with a fresh salt and nonce and
  // replaces the file whole. When the file at path is no longer the one
  // this Vault read or last wrote, it is first read again with password and
  // the unsaved changes are applied to that fresh copy, which becomes this
  // Vault's content. Fails, saving nothing, when the fresh file does not
  // open with password or one of the changes no longer applies (that change
  // is then dropped).
  Status Save(const std::string& path, std::string_view password);
  // The same under a new password; a replaced file is read with current.
  Status SaveWithNewPassword(const std::string& path, std::string_view current,
                             std::string_view fresh);

  // Runs fn, under the lock that saves take, with the content of the file at
  // path: what this Vault last read from or saved there when the file still
  // is that one, else the file read again with the password of that read or
  // save (another process saved since). So whatever fn writes from it (a
  // session) follows the saves in their order. Fails when this Vault never
  // read or saved path or the file no longer opens with that password; a
  // file that is gone since runs nothing.
  Status WithSaved(const std::string& path, const std::function<Status(const Data&)>& fn) const;

  // Applies the change now and keeps it until it is saved. Fails, changing
  // nothing, when it does not apply.
  Status Apply(std::shared_ptr<Change> change);
  void Set(const std::string& project, const std::string& key, const std::string& value);
  // The value and true, or "" and false when the project or key is missing.
  std::pair<std::string, bool> Get(const std::string& project, const std::string& key) const;
  Secrets GetAll(const std::string& project) const;
  std::vector<std::string> ListKeys(const std::string& project) const;
  Status Delete(const std::string& project, const std::string& key);
  std::vector<std::string> ListProjects() const;
  Status CreateProject(const std::string& project);
  Status DeleteProject(const std::string& project);

  // Takes back a change applied here whose save failed, so memory again
  // agrees with the file: the content becomes the file as last read or
  // written with the other unsaved changes on top. Does nothing when the
  // change is no longer unsaved.
  void Discard(const std::shared_ptr<Change>& change);
  // Reads the file at path again when it is no longer the one this Vault
  // read or last wrote, and applies the unsaved changes on top, as a save
  // would. A first look compares only identity and size, so an unchanged
  // file costs one stat. Succeeds without reading while a save is under
  // way (that save catches up itself). Fails, keeping the content, when the
  // file does not open with password.
  Status Refresh(const std::string& path, std::string_view password);

 private:
  // What a file at a path was when this Vault read or wrote it.
  struct Seen {
    std::string path;
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    std::string sha256;
    bool operator==(const Seen&) const = default;
  };
  static Result<Seen> Look(const std::string& path, std::string* bytes);
  Status SaveAs(const std::string& path, std::string_view read_password,
                std::string_view write_password);
  // Makes fresh, with the unsaved changes applied, this Vault's content.
  // Fails with the first change that no longer applies, which is dropped.
  Status CatchUp(Data fresh);

  platform::FileSystemHooks* hooks_ = nullptr;
  Data data_;
  Data base_;  // the file's content as last read or written; guarded by mu_
  std::vector<std::shared_ptr<Change>> unsaved_;  // applied to data_, not yet in the file
  mutable std::shared_mutex mu_;                  // guards data_ and unsaved_
  mutable std::mutex save_mu_;                    // one save at a time, snapshot to rename
  std::optional<Seen> seen_;                      // guarded by save_mu_; none for a vault made in memory
  uint64_t applied_ = 0;                          // changes ever applied; guarded by mu_
  uint64_t written_ = 0;                          // of those, how many the file holds; guarded by save_mu_
  Secret written_with_;                           // the password of that write, or of the read; guarded by save_mu_
  std::optional<Data> saved_;                     // the content of that write or read; guarded by save_mu_
  // A replaced file that Refresh found it cannot open, and why, so the
  // same file costs no second key derivation; guarded by save_mu_.
  std::optional<std::pair<Seen, Error>> unreadable_;
};

}  // namespace sv::vault
