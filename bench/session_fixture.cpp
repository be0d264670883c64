// Writes a vault with one project of N keys and an open session for it
// under the given HOME, so whole-command benchmarks need no terminal.
//   sv_session_fixture HOME N          values "value-K"
//   sv_session_fixture HOME N BYTES    values of BYTES letters and digits, as
//                                      generated keys and tokens look
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "vault/session_store.hpp"
#include "vault/vault.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  ::setenv("HOME", argv[1], 1);
  int n = std::atoi(argv[2]);
  size_t bytes = argc == 4 ? static_cast<size_t>(std::atoi(argv[3])) : 0;
  std::mt19937 rng(500);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  sv::vault::Vault v;
  for (int k = 0; k < n; ++k) {
    std::string value = "value-" + std::to_string(k);
    if (bytes > 0) {
      value.clear();
      while (value.size() < bytes) value += alphabet[rng() % alphabet.size()];
    }
    v.Set("bench", "SECRET_KEY_" + std::to_string(k), value);
  }
  auto path = sv::vault::DefaultVaultPath();
  if (!path || !v.Save(*path, "bench")) return 1;
  if (!sv::vault::CreateSession("bench", v.GetAll("bench"), std::chrono::hours(1))) return 1;
  std::puts(path->c_str());
  return 0;
}
