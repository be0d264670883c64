// How the everyday sv runs the web manager: it is a program of its own,
// so that the HTTP server and its libraries cost nothing at the start of
// every other command. The same command line is handed over unchanged by
// replacing this process, so the terminal, the password prompt and the
// signals are the manager's as if sv had served itself.
#pragma once

#include <string>
#include <vector>

#include "cmd/secrets/manage.hpp"
#include "util/error.hpp"

namespace sv::manage {

// Replaces this process with sv-manage, found beside the running sv or in
// ../libexec/sv/ from it, given args unchanged; returns only on failure
// ("starting the web manager: ...").
Status HandOver(const cmd::ManageOptions& options, const std::vector<std::string>& args);

}  // namespace sv::manage
