// sv-manage: the web manager, started by `sv manage` in its place.
#include "cmd/cli/handover.hpp"
#include "cmd/cli/main.hpp"
#include "manage/serve.hpp"

int main(int argc, char** argv) {
  return sv::cmd::Main(argc, argv,
                       {.run_manager = sv::manage::Serve, .run_scanner = sv::cmd::HandOverToScanner});
}
