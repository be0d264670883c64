// How the web manager's program runs: unlock once, serve the page on
// the loopback address, open the browser, and stop cleanly on Ctrl+C.
#pragma once

#include <string>
#include <vector>

#include "cmd/secrets/manage.hpp"
#include "util/error.hpp"

namespace sv::manage {

// Unlocks the vault, serves until Ctrl+C or a termination signal, and
// returns once the server has stopped (within 5 seconds of the signal).
Status Serve(const cmd::ManageOptions& options, const std::vector<std::string>& args);

}  // namespace sv::manage
