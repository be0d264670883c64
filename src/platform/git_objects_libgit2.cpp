#include "platform/git_objects.hpp"

#include <dlfcn.h>
#include <git2.h>


#include "platform/dl_posix.hpp"

namespace sv::platform {
namespace {

using posix::Resolve;

struct Libgit2 {
  decltype(&git_libgit2_init) init;
  decltype(&git_libgit2_opts) opts;
  decltype(&git_error_last) error_last;
  decltype(&git_oid_fromstrn) oid_fromstrn;
  decltype(&git_odb_open) odb_open;
  decltype(&git_odb_free) odb_free;
  decltype(&git_odb_read_header) odb_read_header;
  decltype(&git_odb_read) odb_read;
  decltype(&git_odb_object_data) object_data;
  decltype(&git_odb_object_size) object_size;
  decltype(&git_odb_object_type) object_type;
  decltype(&git_odb_object_free) object_free;
};

Result<Libgit2> Load() {
  // Debian's name for the library first; the unversioned name where a
  // development package provides it.
  void* handle = ::dlopen("libgit2.so.1.5", RTLD_NOW | RTLD_LOCAL);
  if (!handle) handle = ::dlopen("libgit2.so", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(std::string("loading libgit2: ") + (why ? why : "not found"));
  }
  Libgit2 lib{};
  bool ok = Resolve(handle, "git_libgit2_init", lib.init) && Resolve(handle, "git_libgit2_opts", lib.opts) &&
            Resolve(handle, "git_error_last", lib.error_last) &&
            Resolve(handle, "git_oid_fromstrn", lib.oid_fromstrn) && Resolve(handle, "git_odb_open", lib.odb_open) &&
            Resolve(handle, "git_odb_free", lib.odb_free) &&
            Resolve(handle, "git_odb_read_header", lib.odb_read_header) &&
            Resolve(handle, "git_odb_read", lib.odb_read) && Resolve(handle, "git_odb_object_data", lib.object_data) &&
            Resolve(handle, "git_odb_object_size", lib.object_size) &&
            Resolve(handle, "git_odb_object_type", lib.object_type) &&
            Resolve(handle, "git_odb_object_free", lib.object_free);
  if (!ok) return Fail("loading libgit2: a needed function is missing");
  if (lib.init() < 0) return Fail("loading libgit2: it could not start");
  // git does not hash an object again when it reads one either; hashing
  // every version would cost more than reading it.
  lib.opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  // Maps of pack files stay modest however large the packs: they count
  // in this process's memory.
  lib.opts(GIT_OPT_SET_MWINDOW_SIZE, size_t{64} << 20);
  lib.opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, size_t{256} << 20);
  return lib;
}

Result<const Libgit2*> Library() {
  // Loaded once; the library stays loaded for the life of the process.
  static const Result<Libgit2> loaded = Load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

// libgit2's reason for the last call of this thread that failed.
std::string lastError(const Libgit2& lib) {
  const git_error* e = lib.error_last();
  return e != nullptr && e->message != nullptr ? e->message : "unknown error";
}

}  // namespace

Result<std::unique_ptr<GitObjects>> GitObjects::Open(const std::string& objects_dir) {
  SV_ASSIGN(const Libgit2* lib, Library());
  git_odb* odb = nullptr;
  if (lib->odb_open(&odb, objects_dir.c_str()) < 0) return Fail("opening " + objects_dir + ": " + lastError(*lib));
  return std::unique_ptr<GitObjects>(new GitObjects(odb));
}

GitObjects::~GitObjects() {
  if (auto lib = Library(); lib) (*lib)->odb_free(odb_);
}

Result<int64_t> GitObjects::ReadBlob(std::string_view id, int64_t max_bytes, std::string& out) {
  SV_ASSIGN(const Libgit2* lib, Library());
  if (id.size() != GIT_OID_HEXSZ) return Fail("not an object id libgit2 reads");
  git_oid oid;
  if (lib->oid_fromstrn(&oid, id.data(), id.size()) < 0) return Fail(lastError(*lib));
  size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (lib->odb_read_header(&size, &type, odb_, &oid) < 0) return Fail(lastError(*lib));
  if (type != GIT_OBJECT_BLOB) return Fail("not a blob");
  if (static_cast<int64_t>(size) > max_bytes) return static_cast<int64_t>(size);
  git_odb_object* object = nullptr;
  if (lib->odb_read(&object, odb_, &oid) < 0) return Fail(lastError(*lib));
  const size_t got = lib->object_size(object);
  if (static_cast<int64_t>(got) > max_bytes) {
    lib->object_free(object);
    out.clear();
    return static_cast<int64_t>(got);
  }
  out.assign(static_cast<const char*>(lib->object_data(object)), got);
  lib->object_free(object);
  return static_cast<int64_t>(got);
}

}  // namespace sv::platform
