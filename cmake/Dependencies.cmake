# Every outside library is found here and given one target name, so the rest
# of the build never names a package directly.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Static archives where Debian ships them: every command is a short-lived
# process, and resolving fewer shared libraries makes each start faster.
# OpenSSL serves only the tests' sync server.
if(SV_TESTS)
  find_package(OpenSSL 3 REQUIRED)
endif()
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)

# SHA-256 and AES-GCM come from Nettle: OpenSSL 3 spends milliseconds
# setting up its providers on the first digest or cipher of every process,
# more than a session-served `sv get` takes in all.
find_library(SV_NETTLE_ARCHIVE NAMES libnettle.a HINTS ${NETTLE_LIBRARY_DIRS})
add_library(sv::nettle INTERFACE IMPORTED)
if(SV_NETTLE_ARCHIVE AND NOT SV_SANITIZE)
  target_include_directories(sv::nettle INTERFACE ${NETTLE_INCLUDE_DIRS})
  target_link_libraries(sv::nettle INTERFACE ${SV_NETTLE_ARCHIVE})
else()
  target_link_libraries(sv::nettle INTERFACE PkgConfig::NETTLE)
endif()
find_library(SV_ARGON2_ARCHIVE NAMES libargon2.a HINTS ${ARGON2_LIBRARY_DIRS})
find_library(SV_RE2_ARCHIVE NAMES libre2.a HINTS ${RE2_LIBRARY_DIRS})
add_library(sv::argon2 INTERFACE IMPORTED)
add_library(sv::re2 INTERFACE IMPORTED)
if(SV_ARGON2_ARCHIVE AND NOT SV_SANITIZE)
  target_include_directories(sv::argon2 INTERFACE ${ARGON2_INCLUDE_DIRS})
  target_link_libraries(sv::argon2 INTERFACE ${SV_ARGON2_ARCHIVE} Threads::Threads)
else()
  target_link_libraries(sv::argon2 INTERFACE PkgConfig::ARGON2)
endif()
if(SV_RE2_ARCHIVE AND NOT SV_SANITIZE)
  target_include_directories(sv::re2 INTERFACE ${RE2_INCLUDE_DIRS})
  target_link_libraries(sv::re2 INTERFACE ${SV_RE2_ARCHIVE} Threads::Threads)
else()
  target_link_libraries(sv::re2 INTERFACE PkgConfig::RE2)
endif()
# libcurl is loaded at run time by the one call site that needs it; the
# build only needs its headers.
add_library(sv::curl_headers INTERFACE IMPORTED)
target_include_directories(sv::curl_headers INTERFACE ${CURL_INCLUDE_DIRS})
add_library(sv::json INTERFACE IMPORTED)
target_link_libraries(sv::json INTERFACE nlohmann_json::nlohmann_json)

if(SV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(SV_BENCH)
  find_package(benchmark REQUIRED)
endif()

message(STATUS "sv: argon2 ${SV_ARGON2_ARCHIVE}, re2 ${SV_RE2_ARCHIVE}")
message(STATUS "sv: nettle ${NETTLE_VERSION}, curl ${CURL_VERSION_STRING}, "
               "argon2 ${ARGON2_VERSION}, re2 ${RE2_VERSION}, json ${nlohmann_json_VERSION}")
