// The file system as sv uses it. Errors carry the system's text, prefixed by
// the operation and path ("open /x: No such file or directory"), and keep the
// errno value so callers can tell a missing file from other failures.
// All functions are safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace sv::platform {

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  bool is_symlink = false;
  int64_t size = 0;
  unsigned mode = 0;  // permission bits
  uint64_t device = 0, inode = 0;  // which file this is, while it exists
};

// Stats the path without following a final symbolic link when nofollow.
Result<FileInfo> Stat(const std::string& path, bool nofollow = false);
bool Exists(const std::string& path);
// ENOENT anywhere in the chain. A path through a file (ENOTDIR) is not
// "missing": it is a failure to report.
bool IsNotFound(const Error& err);

// The whole file, or its first max_bytes bytes when it is longer (the
// caller tells by the size; a FIFO is read no further than that); when info
// is given, it is filled from the open file itself.
Result<std::string> ReadFile(const std::string& path, FileInfo* info = nullptr,
                             size_t max_bytes = SIZE_MAX);
// Reads a whole regular file (following a final symbolic link) of at most
// max_bytes. Fails, without waiting, for anything that is not a regular
// file (FIFOs, devices, directories, sockets: "read PATH: not a regular
// file"), and for a file that is or grows larger than max_bytes while it is
// read ("read PATH: file too large"). When info is given it describes the
// open file, so exactly the bytes returned.
Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes,
                                    FileInfo* info = nullptr);
// Writes (creating or truncating) with the given permission for a new file.
Status WriteFile(const std::string& path, const std::string& data, unsigned mode);
// Appends in one write call, creating the file with mode when missing.
Status AppendFile(const std::string& path, const std::string& data, unsigned mode);
// The steps of a durable write, seen in order by whoever passes hooks to
// the writers below (tests do, to make any step fail: the write of the
// data, the flush of the file, the rename, the flush of the directory).
// Without hooks, nothing is called.
class FileSystemHooks {
 public:
  virtual ~FileSystemHooks() = default;
  virtual Status BeforeWrite(const std::string& path) {
    (void)path;
    return {};
  }
  virtual Status BeforeSync(const std::string& path) {
    (void)path;
    return {};
  }
  virtual Status BeforeRename(const std::string& from, const std::string& to) {
    (void)from; (void)to;
    return {};
  }
  virtual Status BeforeSyncDir(const std::string& dir) {
    (void)dir;
    return {};
  }
};

// Temporary files of a replacement by rename sit beside their target and
// are named TARGET.XXXXXXXXXXXXXXXX SUFFIX: 16 random lowercase hexadecimal
// digits between the target's name and the suffix (".tmp" unless said
// otherwise), so no one can plant a file or a link at a name a writer will
// use. True when name, a bare file name, has that form for target_base.
bool IsTempNameOf(const std::string& name, const std::string& target_base,
                  const std::string& suffix = ".tmp");
// Writes data to a fresh temporary file beside target, created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW, never an existing file or a link) with 0600,
// then given exactly mode, flushed to disk and closed; returns its path. On
// any failure the file is removed. Failing to create it reads "open TARGET:
// reason", the reason being the same for the target itself.
Result<std::string> WriteTempFile(const std::string& target, const std::string& data, unsigned mode,
                                  const std::string& suffix = ".tmp", FileSystemHooks* hooks = nullptr);
// Renames from over to and flushes the directory; on a failed rename from is
// removed. A failed flush of the directory is returned too, after the rename.
Status RenameDurably(const std::string& from, const std::string& to, FileSystemHooks* hooks = nullptr);
// Replaces path whole: WriteTempFile beside it, then RenameDurably over it,
// so a crash leaves the old file or the new one. A symbolic link at path is
// replaced by the file, never written through. On any failure the temporary
// file is removed.
Status ReplaceFile(const std::string& path, const std::string& data, unsigned mode,
                   const std::string& tmp_suffix = ".tmp", FileSystemHooks* hooks = nullptr);

// Creates path with exactly mode, holding data, flushed to disk, and fails
// when anything is at path already (IsExists tells): a file that exists is
// never replaced or written through. A crash leaves no partial file there.
Status CreateFileDurably(const std::string& path, const std::string& data, unsigned mode);
// EEXIST anywhere in the chain.
bool IsExists(const Error& err);
// The permission bits of a regular file at path that belongs to this user
// (no link followed), for a replacement that keeps them; otherwise fallback.
unsigned ModeToKeep(const std::string& path, unsigned fallback);

Status MkdirAll(const std::string& path, unsigned mode);
Status Rename(const std::string& from, const std::string& to, FileSystemHooks* hooks = nullptr);
Status Remove(const std::string& path);
Status SyncDir(const std::string& dir, FileSystemHooks* hooks = nullptr);
// Resolves symbolic links in path, keeping a relative path relative and
// cleaning "." and ".." (as a shell user reads the path). Fails when a
// component is missing or links loop.
Result<std::string> EvalSymlinks(const std::string& path);
// The file a path names once its final symbolic links are followed, where
// a replacement by rename must land to keep the links intact: the path
// itself when it is no link, and a link's target even when that does not
// exist yet. Fails when links loop or cannot be read.
Result<std::string> FollowLinks(const std::string& path);
// Directory entry names in byte order, without "." and "..".
Result<std::vector<std::string>> ListDir(const std::string& path);

// Path helpers on '/'-separated text.
std::string Join(const std::string& a, const std::string& b);
std::string Dir(const std::string& path);   // "." for a bare name
std::string Base(const std::string& path);

// An advisory lock on a file, held until destruction. The lock file is
// created 0600 when missing; a symbolic link in its place is refused.
class FileLock {
 public:
  static Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace sv::platform
