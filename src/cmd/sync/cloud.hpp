// The `cloud` command group: connect a vault to a store on a Tarnwick server
// (`setup`) and drive sync by hand (`push`, `pull`, `status`, `reset`).
// Everything these commands print, prompts included, goes to standard error.
// Main thread only, like every command.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "util/error.hpp"

namespace sv::cmd {

inline constexpr std::chrono::seconds kStoreListTimeLimit{15};

// One entry of the server's store listing.
struct remoteStore {
  std::string id;
  std::string name;
  int64_t version = 0;  // not above 0: the store holds no data
};

// The stores the access token can see, in the server's order. Fails with
// "connect to BASE: ..." when the server cannot be reached, "invalid
// Tarnwick token" for status 401, "parse response: ..." for an answer that
// does not decode and "server returned N" for any other status.
Result<std::vector<remoteStore>> listRemoteStores(const std::string& base_url,
                                                  const std::string& access_token);

// The first word of a line typed on standard input after prompt: "" for an
// empty line, the error "expected newline" for a line of several words.
Result<std::string> promptLine(const std::string& prompt);

}  // namespace sv::cmd
