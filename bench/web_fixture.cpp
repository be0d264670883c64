// Writes a vault of P projects of K secrets each (password "bench") under
// the given HOME, for the web manager's benchmark.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "vault/vault.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ::setenv("HOME", argv[1], 1);
  int projects = std::atoi(argv[2]), keys = std::atoi(argv[3]);
  sv::vault::Vault v;
  for (int p = 0; p < projects; ++p) {
    for (int k = 0; k < keys; ++k) {
      v.Set("project-" + std::to_string(p), "SECRET_KEY_" + std::to_string(k),
            "value-" + std::to_string(k) + "-of-project-" + std::to_string(p));
    }
  }
  auto path = sv::vault::DefaultVaultPath();
  if (!path || !v.Save(*path, "bench")) return 1;
  std::puts(path->c_str());
  return 0;
}
