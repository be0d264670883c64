// Vectorscan's runtime holds each entry point four times, built for four
// generations of x86 processors, and picks one through indirect functions
// that the loader resolves before main: a dozen questions to the processor
// on every start of every command, though most never scan. These
// definitions stand in for that dispatcher and pick the same build at the
// first call instead. Built only against a runtime archive that holds the
// four builds (see CMakeLists.txt); elsewhere Vectorscan's own applies.
#if defined(SV_VECTORSCAN_VARIANTS)

#include <hs_runtime.h>

#include "platform/cpus.hpp"

#define SV_VARIANTS(RETURN, NAME, ...) \
  RETURN avx512_##NAME(__VA_ARGS__);   \
  RETURN avx2_##NAME(__VA_ARGS__);     \
  RETURN corei7_##NAME(__VA_ARGS__);   \
  RETURN core2_##NAME(__VA_ARGS__);

extern "C" {
SV_VARIANTS(hs_error_t, hs_scan, const hs_database_t*, const char*, unsigned, unsigned, hs_scratch_t*,
            match_event_handler, void*)
SV_VARIANTS(hs_error_t, hs_deserialize_database, const char*, const size_t, hs_database_t**)
SV_VARIANTS(hs_error_t, hs_free_database, hs_database_t*)
SV_VARIANTS(hs_error_t, dbIsValid, const hs_database_t*)
}

namespace {

// The build Vectorscan's dispatcher picks: the widest the processor and
// the kernel both run, of AVX-512, AVX2, SSE4.2 with POPCNT, and SSSE3.
enum class Build { kAvx512, kAvx2, kCorei7, kCore2, kNone };

Build build() {
  static const Build chosen = [] {
    const auto& runs = sv::platform::Runs();
    if (runs.avx512bw) return Build::kAvx512;
    if (runs.avx2) return Build::kAvx2;
    if (runs.sse42 && runs.popcnt) return Build::kCorei7;
    if (runs.ssse3) return Build::kCore2;
    return Build::kNone;
  }();
  return chosen;
}

}  // namespace

#define SV_DISPATCH(NAME, ...)           \
  switch (build()) {                     \
    case Build::kAvx512:                 \
      return avx512_##NAME(__VA_ARGS__); \
    case Build::kAvx2:                   \
      return avx2_##NAME(__VA_ARGS__);   \
    case Build::kCorei7:                 \
      return corei7_##NAME(__VA_ARGS__); \
    case Build::kCore2:                  \
      return core2_##NAME(__VA_ARGS__);  \
    case Build::kNone:                   \
      break;                             \
  }                                      \
  return HS_ARCH_ERROR

extern "C" {

hs_error_t hs_scan(const hs_database_t* db, const char* data, unsigned length, unsigned flags,
                   hs_scratch_t* scratch, match_event_handler onEvent, void* context) {
  SV_DISPATCH(hs_scan, db, data, length, flags, scratch, onEvent, context);
}

hs_error_t hs_deserialize_database(const char* bytes, const size_t length, hs_database_t** db) {
  SV_DISPATCH(hs_deserialize_database, bytes, length, db);
}

hs_error_t hs_free_database(hs_database_t* db) { SV_DISPATCH(hs_free_database, db); }

// Not in Vectorscan's headers: its scratch functions call it.
hs_error_t dbIsValid(const hs_database_t* db) { SV_DISPATCH(dbIsValid, db); }

}  // extern "C"

#endif
