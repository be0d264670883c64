// sv: a local, password-encrypted secret manager.
#include <cstdio>
#include <exception>

#include "cmd/root.hpp"

int main(int argc, char** argv) {
  try {
    sv::cmd::SetVersion("v1.0.10");
    return sv::cmd::Execute(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
