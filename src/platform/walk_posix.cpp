#include "platform/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/read_posix.hpp"

namespace sv::platform {

namespace {

WalkEntry::Kind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return WalkEntry::Kind::Directory;
  if (S_ISREG(mode)) return WalkEntry::Kind::Regular;
  if (S_ISLNK(mode)) return WalkEntry::Kind::Symlink;
  return WalkEntry::Kind::Other;
}

// The last element as the walk names a root: trailing slashes dropped,
// "/" for the file-system root.
std::string baseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  size_t slash = path.rfind('/', end - 1);
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

struct DirRead {
  std::vector<std::pair<std::string, WalkEntry::Kind>> entries;
  bool opened = false;
  int error = 0;
};

// Reads a directory's entry names without following a link in its place.
// The entries come straight from getdents64: opendir and readdir would add
// three system calls to every directory, which on a virtual machine cost
// more than the listing itself.
DirRead readDir(const std::string& path) {
  DirRead out;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  out.opened = true;
  alignas(dirent64) char listing[32 << 10];
  for (;;) {
    ssize_t n = ::getdents64(fd, listing, sizeof listing);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.error = n < 0 ? errno : 0;  // 0 at the end; the entries read so far are kept
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(listing + at);
      at += d->d_reclen;
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      WalkEntry::Kind kind;
      switch (d->d_type) {
        case DT_DIR: kind = WalkEntry::Kind::Directory; break;
        case DT_REG: kind = WalkEntry::Kind::Regular; break;
        case DT_LNK: kind = WalkEntry::Kind::Symlink; break;
        case DT_UNKNOWN: {
          struct stat st;
          if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
          kind = kindOfMode(st.st_mode);
          break;
        }
        default: kind = WalkEntry::Kind::Other;
      }
      out.entries.emplace_back(std::string(name), kind);
    }
  }
  ::close(fd);
  std::sort(out.entries.begin(), out.entries.end());
  return out;
}

// JoinClean(dir, name) for a dir already in clean form and a name from a
// directory listing (no slash, neither "." nor ".."): nothing is left to
// resolve, so the walk builds each path below the root with one append.
std::string joinCleanName(const std::string& clean_dir, const std::string& name) {
  if (clean_dir == ".") return name;
  std::string path;
  path.reserve(clean_dir.size() + 1 + name.size());
  path += clean_dir;
  if (clean_dir != "/") path += '/';
  path += name;
  return path;
}

// `clean` is entry.path in clean form.
void walkDir(const WalkEntry& entry, const std::string& clean, const WalkVisitor& visit) {
  if (visit(entry, nullptr) == WalkStep::SkipDirectory) return;
  if (entry.kind != WalkEntry::Kind::Directory) return;
  DirRead dir = readDir(entry.path);
  if (dir.error != 0) {
    Error err = posix::PathError(dir.opened ? "readdir" : "open", entry.path, dir.error);
    if (visit(entry, &err) == WalkStep::SkipDirectory) return;
  }
  for (auto& [name, kind] : dir.entries) {
    WalkEntry child{joinCleanName(clean, name), std::move(name), kind};
    walkDir(child, child.path, visit);
  }
}

}  // namespace

std::string JoinClean(const std::string& dir, const std::string& name) {
  std::string path = dir.empty() ? name : dir + "/" + name;
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    i = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

void WalkTree(const std::string& root, const WalkVisitor& visit) {
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) {
    Error err = posix::PathError("lstat", root, errno);
    visit(WalkEntry{root, baseName(root), WalkEntry::Kind::Other}, &err);
    return;
  }
  walkDir(WalkEntry{root, baseName(root), kindOfMode(st.st_mode)}, JoinClean(root, ""), visit);
}

Result<int64_t> EntrySize(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(posix::PathError("lstat", path, errno));
  return static_cast<int64_t>(st.st_size);
}

Result<WalkedFile> WalkedFile::Open(const std::string& path, bool follow_link) {
  auto notRegular = [&] { return std::unexpected(posix::NotRegular(path)); };
  // Opening a device can have effects of its own, so a link's target is
  // looked at first. An entry the walk saw as a regular file needs no such
  // look: a link swapped in is refused by O_NOFOLLOW, anything else by the
  // check on the descriptor.
  if (follow_link) {
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return notRegular();
  }
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(posix::PathError("open", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(posix::PathError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular();
  }
  return WalkedFile(fd, static_cast<int64_t>(st.st_size), path);
}

WalkedFile::WalkedFile(WalkedFile&& other) noexcept : fd_(other.fd_), size_(other.size_), path_(other.path_) {
  other.fd_ = -1;
}

WalkedFile::~WalkedFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status WalkedFile::ReadAll(std::string& buffer, int64_t max_bytes) {
  return posix::ReadToEnd(fd_, size_, max_bytes, *path_, buffer);
}

}  // namespace sv::platform
