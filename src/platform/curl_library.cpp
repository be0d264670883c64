/*
 * Loads libcurl by name at run time and fills a table of pointers to the functions the program
 * calls, once per process. Curl keeps the result of the single Load in a function-local static, so
 * a failed load is kept too and later calls return the same error without trying again. Load runs
 * curl_global_init before any caller can see the table.
 */
#include "platform/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "platform/dl_posix.hpp"

namespace sv::platform {
namespace {

using posix::Resolve;

Result<CurlLibrary> Load() {
  // RTLD_NOW binds every symbol now, so a broken library fails here rather than in the middle of a
  // request.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(std::string("loading libcurl: ") + (why ? why : "not found"));
  }
  CurlLibrary lib{};
  // The && chain stops at the first missing name; the partly filled table is then dropped.
  bool ok = Resolve(handle, "curl_global_init", lib.global_init) &&
            Resolve(handle, "curl_easy_init", lib.easy_init) &&
            Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
            Resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
            Resolve(handle, "curl_easy_perform", lib.easy_perform) &&
            Resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
            Resolve(handle, "curl_easy_strerror", lib.easy_strerror) &&
            Resolve(handle, "curl_slist_append", lib.slist_append) &&
            Resolve(handle, "curl_slist_free_all", lib.slist_free_all) &&
            Resolve(handle, "curl_url", lib.url) &&
            Resolve(handle, "curl_url_cleanup", lib.url_cleanup) &&
            Resolve(handle, "curl_url_set", lib.url_set) &&
            Resolve(handle, "curl_url_strerror", lib.url_strerror);
  if (!ok) return Fail("loading libcurl: a needed function is missing (libcurl 7.80 or later is required)");
  lib.global_init(CURL_GLOBAL_DEFAULT);
  return lib;
}

}  // namespace

Result<const CurlLibrary*> Curl() {
  // Loaded once; the library stays loaded for the life of the process.
  static const Result<CurlLibrary> loaded = Load();
  // The cached error is copied into each failed result.
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace sv::platform
