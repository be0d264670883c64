// sv: a local, password-encrypted secret manager.
#include "cmd/cli/handover.hpp"
#include "cmd/cli/main.hpp"

int main(int argc, char** argv) {
  return sv::cmd::Main(argc, argv,
                       {.run_manager = sv::cmd::HandOverToManager,
                        .run_scanner = sv::cmd::HandOverToScanner});
}
