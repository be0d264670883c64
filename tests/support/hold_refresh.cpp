// A session refresh held at its worst moment: the new session file is in
// place and the new key not yet. Waits there for a line on standard input
// while tests run readers of the session.
//   hold_refresh PROJECT KEY VALUE
// Reports "holding", then "refreshed" or "Error: ..." on standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/files.hpp"
#include "vault/session_store.hpp"

namespace {

class HoldBeforeKey : public sv::platform::FileSystemHooks {
 public:
  sv::Status BeforeRename(const std::string&, const std::string& to) override {
    if (to.ends_with(".key")) {
      std::fputs("holding\n", stderr);
      std::string line;
      std::getline(std::cin, line);
    }
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: hold_refresh PROJECT KEY VALUE\n", stderr);
    return 2;
  }
  HoldBeforeKey hooks;
  const sv::vault::SessionEnv held(&hooks);
  auto refreshed = sv::vault::RefreshSession(sv::vault::SessionOf(argv[1]), {{argv[2], argv[3]}}, held);
  if (!refreshed) {
    std::fprintf(stderr, "Error: %s\n", refreshed.error().Text().c_str());
    return 1;
  }
  std::fputs("refreshed\n", stderr);
  return 0;
}
