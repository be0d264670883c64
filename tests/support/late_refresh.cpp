// A writer whose session refresh comes late, as a slow process's would:
// opens a vault, sets one key, saves, then waits for a line on standard
// input before it runs the writer's steps after the save (the refresh).
// Tests let another writer save and refresh in between.
//   late_refresh VAULT PASSWORD PROJECT KEY VALUE
// Reports "saved", then "refreshed" or "Error: ..." on standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include "vault/vault.hpp"
#include "vault/writers.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: late_refresh VAULT PASSWORD PROJECT KEY VALUE\n", stderr);
    return 2;
  }
  const std::string path = argv[1], password = argv[2], project = argv[3];
  auto opened = sv::vault::Vault::Open(path, password);
  if (!opened) {
    std::fprintf(stderr, "Error: %s\n", opened.error().Text().c_str());
    return 1;
  }
  (*opened)->Set(project, argv[4], argv[5]);
  if (auto saved = (*opened)->Save(path, password); !saved) {
    std::fprintf(stderr, "Error: %s\n", saved.error().Text().c_str());
    return 1;
  }
  std::fputs("saved\n", stderr);
  std::string line;
  std::getline(std::cin, line);
  auto after = sv::vault::FinishWrite(sv::vault::Writer::kSet, sv::vault::Files(path), opened->get(),
                                      {.project = project, .key = argv[4]});
  if (after.refresh) {
    std::fprintf(stderr, "Error: %s\n", after.refresh->Text().c_str());
    return 1;
  }
  std::fputs("refreshed\n", stderr);
  return 0;
}
