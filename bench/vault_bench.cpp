// Open and Save of a realistic vault against one bare key derivation (the
// goal: each within 10% of it), and LoadSession of a 50-secret project.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "vault/crypto.hpp"
#include "vault/session_store.hpp"
#include "vault/vault.hpp"

namespace {

// Makes one temporary directory on first call and points HOME at it, so every benchmark in the run
// shares that directory; later calls return the same path without touching HOME again.
std::string TempHome() {
  static std::string home = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sv-bench-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    ::setenv("HOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

// Fills the shared vault once with 10 projects of 50 keys each, 500 secrets whose values are 46
// characters ("value-" plus 40 copies of one letter), and hands that same vault to every later
// caller.
sv::vault::Vault& Populated() {
  static sv::vault::Vault v;
  static bool filled = false;
  if (!filled) {
    for (int p = 0; p < 10; ++p) {
      for (int k = 0; k < 50; ++k) {
        v.Set("project-" + std::to_string(p), "SECRET_KEY_" + std::to_string(k),
              "value-" + std::string(40, char('a' + k % 26)));
      }
    }
    filled = true;
  }
  return v;
}

void BM_Argon2idDerivation(benchmark::State& state) {
  std::string salt(32, 's');
  for (auto _ : state) benchmark::DoNotOptimize(sv::vault::DeriveKey("correct horse", salt));
}
BENCHMARK(BM_Argon2idDerivation)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Save_10x50(benchmark::State& state) {
  std::string path = TempHome() + "/bench/vault.json";
  for (auto _ : state) benchmark::DoNotOptimize(Populated().Save(path, "correct horse"));
}
BENCHMARK(BM_Save_10x50)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Open_10x50(benchmark::State& state) {
  std::string path = TempHome() + "/bench/vault.json";
  // Saved once before timing so the file to open exists; the result is ignored.
  std::ignore = Populated().Save(path, "correct horse");
  for (auto _ : state) benchmark::DoNotOptimize(sv::vault::Vault::Open(path, "correct horse"));
}
BENCHMARK(BM_Open_10x50)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadSession_50(benchmark::State& state) {
  // Called only so HOME points at the temporary directory before the session is created and
  // loaded.
  TempHome();
  std::ignore = sv::vault::CreateSession("bench", Populated().GetAll("project-0"), std::chrono::hours(1));
  for (auto _ : state) benchmark::DoNotOptimize(sv::vault::LoadSession("bench"));
}
BENCHMARK(BM_LoadSession_50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
