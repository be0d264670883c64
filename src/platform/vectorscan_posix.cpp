/*
 * Opens Vectorscan's shared library at first use and looks up the four compiler functions. The
 * outcome, success or failure, is cached in a function-local static, so later calls neither reload
 * nor retry.
 */
#include "platform/vectorscan.hpp"

#include <dlfcn.h>

#include "platform/dl_posix.hpp"

namespace sv::platform {
namespace {

Result<VectorscanCompiler> load() {
  // RTLD_NOW resolves the library's symbols at load, so a broken library fails here rather than at
  // a later call.
  void* handle = ::dlopen("libhs.so.5", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(std::string("loading Vectorscan: ") + (why ? why : "not found"));
  }
  VectorscanCompiler hs{};
  // && stops at the first missing name and leaves the rest null, but the whole result is then
  // discarded.
  bool ok = posix::Resolve(handle, "hs_compile_multi", hs.compile_multi) &&
            posix::Resolve(handle, "hs_free_compile_error", hs.free_compile_error) &&
            posix::Resolve(handle, "hs_expression_info", hs.expression_info) &&
            posix::Resolve(handle, "hs_valid_platform", hs.valid_platform);
  if (!ok) return Fail("loading Vectorscan: a needed function is missing");
  return hs;
}

}  // namespace

Result<const VectorscanCompiler*> LoadVectorscanCompiler() {
  // Loaded once; the library stays loaded for the life of the process.
  static const Result<VectorscanCompiler> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  // The pointer is into the static, so it stays valid for the life of the process.
  return &*loaded;
}

}  // namespace sv::platform
