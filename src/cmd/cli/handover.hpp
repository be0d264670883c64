// How the everyday sv runs the web manager and the scanner: each is a
// program of its own, so that the HTTP server, the rule engine and their
// libraries cost nothing at the start of every other command. The same
// command line is handed over unchanged by replacing this process, so the
// terminal, standard input, the password prompt and the signals are the
// helper's as if sv had done the work itself.
#pragma once

#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/scan/scan.hpp"
#include "cmd/secrets/manage.hpp"
#include "util/error.hpp"

namespace sv::cmd {

// Replaces this process with `program`, found beside the running one or
// in ../libexec/sv/ from it, given args unchanged; returns only on failure,
// with `doing` ("starting the web manager") as the error's prefix.
Status HandOver(const std::string& program, const std::string& doing, const std::vector<std::string>& args);

// The everyday sv's runners for `manage` and `scan`.
Status HandOverToManager(const ManageOptions& options, const std::vector<std::string>& args);
Status HandOverToScanner(Command& self, const ScanOptions& options, const std::vector<std::string>& paths,
                         const std::vector<std::string>& args);

}  // namespace sv::cmd
