// libcurl, loaded the first time an HTTP call is made. Linking it directly
// would make every command pay for loading curl and its thirty libraries at
// start-up, though only the cloud commands ever speak HTTP. Thread-safe.
#pragma once

#include <curl/curl.h>

#include "util/error.hpp"

namespace sv::platform {

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_strerror) url_strerror;
};

// The loaded library with curl_global_init done, or why it could not be loaded.
Result<const CurlLibrary*> Curl();

}  // namespace sv::platform
