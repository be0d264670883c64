// Writes a vault with one project of N keys and an open session for it
// under the given HOME, so whole-command benchmarks need no terminal.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "vault/session_store.hpp"
#include "vault/vault.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("HOME", argv[1], 1);
  int n = std::atoi(argv[2]);
  sv::vault::Vault v;
  for (int k = 0; k < n; ++k) v.Set("bench", "SECRET_KEY_" + std::to_string(k), "value-" + std::to_string(k));
  auto path = sv::vault::DefaultVaultPath();
  if (!path || !v.Save(*path, "bench")) return 1;
  if (!sv::vault::CreateSession("bench", v.GetAll("bench"), std::chrono::hours(1))) return 1;
  std::puts(path->c_str());
  return 0;
}
