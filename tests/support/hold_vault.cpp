// A stand-in for a long-running writer (such as the web manager): opens a
// vault, makes one change in memory, then waits for a line on standard
// input before it saves. Tests start other sv processes in between.
//   hold_vault VAULT PASSWORD PROJECT KEY VALUE
// Reports "opened", then "saved" or "Error: ..." on standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include "vault/vault.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: hold_vault VAULT PASSWORD PROJECT KEY VALUE\n", stderr);
    return 2;
  }
  const std::string path = argv[1], password = argv[2];
  auto opened = sv::vault::Vault::Open(path, password);
  if (!opened) {
    std::fprintf(stderr, "Error: %s\n", opened.error().Text().c_str());
    return 1;
  }
  (*opened)->Set(argv[3], argv[4], argv[5]);
  std::fputs("opened\n", stderr);
  std::string line;
  std::getline(std::cin, line);
  if (auto saved = (*opened)->Save(path, password); !saved) {
    std::fprintf(stderr, "Error: %s\n", saved.error().Text().c_str());
    return 1;
  }
  std::fputs("saved\n", stderr);
  return 0;
}
