# Every outside library is found here and given one target name, so the rest
# of the build never names a package directly.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

add_library(sv::crypto INTERFACE IMPORTED)
target_link_libraries(sv::crypto INTERFACE OpenSSL::Crypto)
add_library(sv::argon2 INTERFACE IMPORTED)
target_link_libraries(sv::argon2 INTERFACE PkgConfig::ARGON2)
add_library(sv::re2 INTERFACE IMPORTED)
target_link_libraries(sv::re2 INTERFACE PkgConfig::RE2)
add_library(sv::curl INTERFACE IMPORTED)
target_link_libraries(sv::curl INTERFACE CURL::libcurl)
add_library(sv::json INTERFACE IMPORTED)
target_link_libraries(sv::json INTERFACE nlohmann_json::nlohmann_json)

if(SV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(SV_BENCH)
  find_package(benchmark REQUIRED)
endif()

message(STATUS "sv: OpenSSL ${OPENSSL_VERSION}, curl ${CURL_VERSION_STRING}, "
               "argon2 ${ARGON2_VERSION}, re2 ${RE2_VERSION}, json ${nlohmann_json_VERSION}")
