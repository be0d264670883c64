# Every outside library is found here and given one target name, so the rest
# of the build never names a package directly.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# OpenSSL serves only the tests' sync server. SHA-256 and AES-GCM come from
# Nettle: OpenSSL 3 spends milliseconds setting up its providers on the
# first digest or cipher of every process, more than a session-served
# `sv get` takes in all.
if(SV_TESTS)
  find_package(OpenSSL 3 REQUIRED)
endif()
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# A pkg-config library as target sv::NAME, from its static archive where
# Debian ships one: every command is a short-lived process, and resolving
# fewer shared libraries makes each start faster. Sanitizer builds keep the
# shared libraries.
function(sv_library name module archive)
  string(TOUPPER ${name} var)
  pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${module})
  find_library(SV_${var}_ARCHIVE NAMES ${archive} HINTS ${${var}_LIBRARY_DIRS})
  add_library(sv::${name} INTERFACE IMPORTED GLOBAL)
  if(SV_${var}_ARCHIVE AND NOT SV_SANITIZE)
    target_include_directories(sv::${name} INTERFACE ${${var}_INCLUDE_DIRS})
    target_link_libraries(sv::${name} INTERFACE ${SV_${var}_ARCHIVE} Threads::Threads)
  else()
    target_link_libraries(sv::${name} INTERFACE PkgConfig::${var})
  endif()
  message(STATUS "sv: ${name} ${${var}_VERSION} (${SV_${var}_ARCHIVE})")
endfunction()

sv_library(nettle nettle libnettle.a)
sv_library(argon2 libargon2 libargon2.a)
sv_library(re2 re2 libre2.a)
# Vectorscan (Hyperscan's API). The build-time generator links the whole
# library; the programs link only its runtime, which scans, and load the
# compiler from the shared library on the rare run that must compile the
# database (the embedded one does not fit the CPU).
sv_library(hs libhs libhs.a)
sv_library(hs_runtime libhs libhs_runtime.a)

# The web manager's HTTP server. Debian ships cpp-httplib only as a shared
# library that pulls OpenSSL, zlib and brotli in, so only the web
# manager's own program (sv-manage) links it.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(sv::httplib INTERFACE IMPORTED)
target_link_libraries(sv::httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)

# The page's assets come from npm (package-lock.json): htmx, and the
# Tailwind compiler that builds the stylesheet from the templates.
set(SV_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${SV_NODE_MODULES}/htmx.org/dist/htmx.min.js OR NOT EXISTS ${SV_NODE_MODULES}/.bin/tailwindcss)
  message(FATAL_ERROR "sv: the web assets are missing; run `npm ci` in ${CMAKE_SOURCE_DIR} (scripts/deps does)")
endif()
find_program(SV_NODE node REQUIRED)

# libcurl is loaded at run time by the one call site that needs it; the
# build only needs its headers.
add_library(sv::curl_headers INTERFACE IMPORTED)
target_include_directories(sv::curl_headers INTERFACE ${CURL_INCLUDE_DIRS})
# libsecret too, for the desktop's keyring: the build needs its headers
# (and GLib's), the program loads the library the first time it is asked.
pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
add_library(sv::secret_headers INTERFACE IMPORTED)
target_include_directories(sv::secret_headers SYSTEM INTERFACE ${LIBSECRET_INCLUDE_DIRS})
# libgit2 reads a repository's objects for `scan --history`, loaded the
# first time it does: the build needs its headers.
pkg_check_modules(LIBGIT2 REQUIRED libgit2)
add_library(sv::git2_headers INTERFACE IMPORTED)
target_include_directories(sv::git2_headers SYSTEM INTERFACE ${LIBGIT2_INCLUDE_DIRS})
add_library(sv::json INTERFACE IMPORTED)
target_link_libraries(sv::json INTERFACE nlohmann_json::nlohmann_json)

if(SV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(SV_BENCH)
  find_package(benchmark REQUIRED)
endif()

message(STATUS "sv: httplib ${HTTPLIB_VERSION} (sv-manage only), node ${SV_NODE}")
message(STATUS "sv: curl ${CURL_VERSION_STRING} (loaded at run time), json ${nlohmann_json_VERSION}")
message(STATUS "sv: libsecret ${LIBSECRET_VERSION} (loaded at run time)")
message(STATUS "sv: libgit2 ${LIBGIT2_VERSION} (loaded at run time)")
