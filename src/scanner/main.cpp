// sv-scan: the secret scanner, started by `sv scan` in its place.
#include "cmd/cli/handover.hpp"
#include "cmd/cli/main.hpp"

namespace {

sv::Status scan(sv::cmd::Command& self, const sv::cmd::ScanOptions& options,
                const std::vector<std::string>& paths, const std::vector<std::string>&) {
  return sv::cmd::Scan(self, options, paths);
}

}  // namespace

int main(int argc, char** argv) {
  return sv::cmd::Main(argc, argv, {.run_manager = sv::cmd::HandOverToManager, .run_scanner = scan});
}
