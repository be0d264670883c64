// Peak memory of opening a 10-project, 50-secret vault, beside the 64 MiB
// the key derivation itself needs. Prints the peak before and after Open.
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "vault/vault.hpp"

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sv-mem-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());
  std::string path = dir + "/vault.json";
  {
    sv::vault::Vault v;
    for (int p = 0; p < 10; ++p)
      for (int k = 0; k < 50; ++k)
        v.Set("project-" + std::to_string(p), "SECRET_KEY_" + std::to_string(k), std::string(48, 'x'));
    if (!v.Save(path, "pw")) return 1;
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto opened = sv::vault::Vault::Open(path, "pw");
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  std::filesystem::remove_all(dir);
  if (!opened) return 1;
  std::printf("peak before Open: %ld KiB\npeak after Open:  %ld KiB\n"
              "growth:           %ld KiB (goal: under %d KiB = 64 MiB + 8 MiB)\n",
              before.ru_maxrss, after.ru_maxrss, after.ru_maxrss - before.ru_maxrss,
              64 * 1024 + 8 * 1024);
  return 0;
}
