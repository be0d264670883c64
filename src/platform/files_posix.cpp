/*
 * Implements the platform file layer on POSIX calls, turning each failure into an error that
 * carries the operation, the path and errno. The durable writers form a chain: WriteTempFile
 * creates an exclusive, randomly named file beside the target and flushes it, RenameDurably moves
 * it over the target and flushes the directory, and ReplaceFile joins the two. CreateFileDurably
 * instead hard-links the temporary file, so an existing name is never replaced. Hooks, when given,
 * are asked before each write, sync, rename and directory sync. EvalSymlinks and FollowLinks
 * resolve paths as text with Join and Dir, reading one link at a time.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/random.hpp"
#include "platform/posix_error.hpp"
#include "platform/read_posix.hpp"
#include "util/encoding.hpp"

namespace sv::platform {
namespace {

// write may take fewer bytes than asked, so this loops; EINTR retries the same chunk, and any
// other error returns with the earlier bytes already in the file.
Status WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::PathError("write", path, errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.size = st.st_size;
  // The mask 07777 keeps the setuid, setgid and sticky bits with the permissions and drops the
  // file-type bits.
  info.mode = st.st_mode & 07777;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

}  // namespace

Result<FileInfo> Stat(const std::string& path, bool nofollow) {
  struct stat st {};
  int rc = nofollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(posix::PathError(nofollow ? "lstat" : "stat", path, errno));
  return InfoOf(st);
}

bool Exists(const std::string& path) { return Stat(path).has_value(); }

bool IsNotFound(const Error& err) {
  // Walks the Cause chain, so an ENOENT wrapped in an outer error still counts as missing.
  for (const Error* e = &err; e; e = e->Cause()) {
    if (e->Errno() == ENOENT) return true;
  }
  return false;
}

Result<std::string> ReadFile(const std::string& path, FileInfo* info, size_t max_bytes) {
  // A plain blocking open: a FIFO here waits for a writer, unlike in ReadRegularFile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  if (info) {
    struct stat st {};
    // fstat on the open descriptor, not the path, so info describes the very file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(posix::PathError("stat", path, err));
    }
    *info = InfoOf(st);
  }
  std::string out;
  char buf[65536];
  while (out.size() < max_bytes) {
    // Each read asks for the smaller of the buffer and what the cap leaves; with max_bytes 100000
    // the reads ask 65536, then 34464, and the loop stops at the cap without waiting for end of
    // file.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(posix::PathError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes, FileInfo* info) {
  // Anything but a regular file is refused before it is opened, since
  // opening a device can have effects of its own; the check after opening
  // covers a file swapped meanwhile. Non-blocking, so that opening a FIFO
  // then does not wait for a writer.
  struct stat before;
  // A failed stat is not reported here; the open below then gives its own reason.
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return std::unexpected(posix::NotRegular(path));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  // From here on, closer closes fd on every return, the error returns included.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(posix::PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(posix::NotRegular(path));
  // Checked before any byte is read, so an oversized file costs no memory.
  if (st.st_size > max_bytes) return std::unexpected(posix::PathFailure("read", path, "file too large"));
  if (info) *info = InfoOf(st);

  std::string data;
  SV_TRY(posix::ReadToEnd(fd, st.st_size, max_bytes, path, data));
  return data;
}


Status WriteFile(const std::string& path, const std::string& data, unsigned mode) {
  // mode applies only when the file is created; an existing file keeps its permissions and is
  // truncated, and a symbolic link at path is followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  auto written = WriteAll(fd, data, path);
  // A close error is reported only when the write succeeded; otherwise the write's own error is
  // returned.
  if (::close(fd) != 0 && written) return std::unexpected(posix::PathError("close", path, errno));
  return written;
}

Status AppendFile(const std::string& path, const std::string& data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  ssize_t n = ::write(fd, data.data(), data.size());
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (n < 0) return std::unexpected(posix::PathError("write", path, err));
  return {};
}

namespace {

// Enough tries that only a directory the user cannot create in, never
// chance, ends the search for a free name.
constexpr int kTempAttempts = 16;
constexpr size_t kTempTagDigits = 16;

}  // namespace

bool IsTempNameOf(const std::string& name, const std::string& target_base, const std::string& suffix) {
  // Length first, so the checks below never index past name; for target "cfg" and suffix ".tmp"
  // only 24-byte names can pass.
  if (name.size() != target_base.size() + 1 + kTempTagDigits + suffix.size()) return false;
  if (!name.starts_with(target_base) || name[target_base.size()] != '.' || !name.ends_with(suffix)) {
    return false;
  }
  const size_t tag = target_base.size() + 1;
  for (size_t i = tag; i < tag + kTempTagDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::string> WriteTempFile(const std::string& target, const std::string& data, unsigned mode,
                                  const std::string& suffix, FileSystemHooks* hooks) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    // Half as many random bytes as digits, since hex encoding gives two digits per byte.
    auto tag = SecureRandom(kTempTagDigits / 2);
    if (!tag) return Wrap("open " + target, tag.error());
    tmp = target + "." + HexEncode(*tag) + suffix;
    // O_EXCL with O_NOFOLLOW: a name someone else took, file or link, is
    // never opened, let alone written through; 0600 from the first moment.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    // Only a taken name leads to another try, up to kTempAttempts in all; any other error, or
    // EEXIST on the last try, ends the search.
    if (errno == EEXIST && attempt < kTempAttempts) continue;
    // Named for the file asked for: the reason (a missing directory, one
    // not writable) is the same for it.
    return std::unexpected(posix::PathError("open", target, errno));
  }
  // Every failure after creation closes and unlinks the temporary file, so nothing is left beside
  // the target.
  auto fail = [&](Error err) -> Result<std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(err));
  };
  // The creation mode passed the umask; this sets exactly the mode wanted.
  if (::fchmod(fd, mode) != 0) return fail(posix::PathError("chmod", tmp, errno));
  if (hooks) {
    if (auto h = hooks->BeforeWrite(tmp); !h) return fail(h.error());
  }
  if (auto w = WriteAll(fd, data, tmp); !w) return fail(w.error());
  if (hooks) {
    if (auto h = hooks->BeforeSync(tmp); !h) return fail(h.error());
  }
  // fsync comes before close and before any rename, so the data is on disk before it can appear
  // under the target's name.
  if (::fsync(fd) != 0) return fail(posix::PathError("sync", tmp, errno));
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(posix::PathError("close", tmp, err));
  }
  return tmp;
}

Status RenameDurably(const std::string& from, const std::string& to, FileSystemHooks* hooks) {
  if (auto r = Rename(from, to, hooks); !r) {
    ::unlink(from.c_str());
    return r;
  }
  // Flushing the directory makes the rename itself durable; its failure is returned although the
  // rename has already happened.
  return SyncDir(Dir(to), hooks);
}

Status ReplaceFile(const std::string& path, const std::string& data, unsigned mode,
                   const std::string& tmp_suffix, FileSystemHooks* hooks) {
  // The temporary file sits in the target's directory, so the rename stays on one file system and
  // replaces whatever is at path, a symbolic link included.
  SV_ASSIGN(std::string tmp, WriteTempFile(path, data, mode, tmp_suffix, hooks));
  return RenameDurably(tmp, path, hooks);
}

unsigned ModeToKeep(const std::string& path, unsigned fallback) {
  struct stat st {};
  // lstat, so a link at path gives fallback, as do a missing file, a non-regular one and one owned
  // by another user.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return fallback;
  return st.st_mode & 0777;
}

Status MkdirAll(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  if (auto st = Stat(path); st) {
    if (st->is_dir) return {};
    return std::unexpected(posix::PathError("mkdir", path, ENOTDIR));
  }
  std::string parent = Dir(path);
  // Ancestors are created top-down, the recursion stopping at ".", "/" or a path that is its own
  // parent.
  if (parent != path && parent != "." && parent != "/") SV_TRY(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Another process may create the directory between the Stat and the mkdir; EEXIST on what is
    // now a directory counts as success.
    if (auto st = Stat(path); err == EEXIST && st && st->is_dir) return {};
    return std::unexpected(posix::PathError("mkdir", path, err));
  }
  return {};
}

Status Rename(const std::string& from, const std::string& to, FileSystemHooks* hooks) {
  if (hooks) SV_TRY(hooks->BeforeRename(from, to));
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(posix::PathError("rename " + from, to, errno));
  }
  return {};
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(posix::PathError("remove", path, errno));
  return {};
}

Status SyncDir(const std::string& dir, FileSystemHooks* hooks) {
  if (hooks) SV_TRY(hooks->BeforeSyncDir(dir));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(posix::PathError("open", dir, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(posix::PathError("sync", dir, err));
  return {};
}

namespace {

// Splits on '/' and drops empty pieces, so "/a//b/" gives "a" and "b"; a leading slash is the
// caller's to keep, and "." and ".." stay as components.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

Result<std::string> EvalSymlinks(const std::string& path) {
  if (path.empty()) return std::unexpected(posix::PathError("lstat", path, ENOENT));
  std::string result = path[0] == '/' ? "/" : "";
  std::vector<std::string> queue = Components(path);
  // Reversed so pop_back yields components in path order, and a link's target can be pushed on top
  // to be resolved next.
  std::reverse(queue.begin(), queue.end());  // a stack: next component last
  int links = 0;
  while (!queue.empty()) {
    std::string part = std::move(queue.back());
    queue.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // A ".." that cannot climb, because the result is empty or made of ".." already, is kept:
      // "../x" starts with result "..".
      if (result.empty() || result == ".." || result.ends_with("/..")) {
        result = result.empty() ? ".." : result + "/..";
      } else if (result != "/") {
        auto slash = result.find_last_of('/');
        result = slash == std::string::npos ? "" : (slash == 0 ? "/" : result.substr(0, slash));
      }
      continue;
    }
    std::string candidate = result.empty() ? part : Join(result, part);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return std::unexpected(posix::PathError("lstat", candidate, errno));
    if (!S_ISLNK(st.st_mode)) {
      result = candidate;
      continue;
    }
    // Counts links across the whole path; the 256th fails with ELOOP naming the path asked for.
    if (++links > 255) return std::unexpected(posix::PathError("lstat", path, ELOOP));
    char buf[PATH_MAX];
    ssize_t n = ::readlink(candidate.c_str(), buf, sizeof buf - 1);
    if (n < 0) return std::unexpected(posix::PathError("readlink", candidate, errno));
    std::string target(buf, static_cast<size_t>(n));
    // result still holds the link's directory, so a relative target resolves from there; an
    // absolute one restarts at "/".
    if (!target.empty() && target[0] == '/') result = "/";
    auto parts = Components(target);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) queue.push_back(*it);
  }
  return result.empty() ? "." : result;
}

Result<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // Nothing there yet, or a file where a directory belongs: the
      // write that follows reports that in its own words.
      if (errno == ENOENT || errno == ENOTDIR) return current;
      return std::unexpected(posix::PathError("lstat", current, errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    // At most 40 links are followed; a path still a link after that fails with ELOOP.
    if (links == 40) return std::unexpected(posix::PathError("lstat", path, ELOOP));
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n < 0) return std::unexpected(posix::PathError("readlink", current, errno));
    std::string target(buf, static_cast<size_t>(n));
    // A relative target is read from the link's own directory: "d/l" pointing at "x" becomes
    // "d/x".
    current = target.starts_with('/') ? target : Join(Dir(current), target);
  }
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return std::unexpected(posix::PathError("open", path, errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  // No separator is doubled when a ends in '/'; b is appended as given.
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string Dir(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  std::string d = path.substr(0, pos);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string Base(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto pos = p.find_last_of('/');
  return pos == std::string::npos || p == "/" ? p : p.substr(pos + 1);
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  // flock waits until the exclusive lock is granted; a signal that interrupts the wait only
  // restarts it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return std::unexpected(posix::PathError("lock", path, err));
  }
  return FileLock(fd);
}

// The moved-from lock gets -1, so only one destructor closes the descriptor and releases the lock.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}


bool IsExists(const Error& err) {
  for (const Error* e = &err; e; e = e->Cause()) {
    if (e->Errno() == EEXIST) return true;
  }
  return false;
}

Status CreateFileDurably(const std::string& path, const std::string& data, unsigned mode) {
  // The bytes go to a fresh name first and are linked to path only once
  // they are on disk: link() never replaces, so of two writers racing for
  // one name exactly one wins, and no reader sees a half-written file.
  SV_ASSIGN(std::string tmp, WriteTempFile(path, data, mode, ".new"));
  // link fails with EEXIST when anything is at path, a symbolic link included, and IsExists
  // recognizes that error.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(posix::PathError("create", path, err));
  }
  ::unlink(tmp.c_str());
  // The file already stands at path, so a failed directory flush is not returned.
  std::ignore = SyncDir(Dir(path));
  return {};
}

}  // namespace sv::platform
