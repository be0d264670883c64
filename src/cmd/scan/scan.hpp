// The options of the `scan` command. Its parsing lives with the command
// tree; the scanning itself, with the rule engine, its regular expressions
// and their tables, is the scanner program's (sv-scan): the everyday `sv`
// hands the same command line over to it, so that no other command starts
// with those libraries to load.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/secrets/project.hpp"

namespace sv::cmd {

struct ScanOptions {
  std::string report;
  std::string format = "text";
  std::string baseline;
  std::string color = "auto";
  std::vector<std::string> exclude;
  std::string since;
  bool staged = false;
  bool values = false;
  bool history = false;
  bool history_only = false;
  GlobalOptions globals;  // the root's options, as given on the same line
};

// The name of the scanner's program, installed beside sv or in
// ../libexec/sv/ from it.
inline constexpr const char* kScannerProgram = "sv-scan";

// What `scan` does once its options are parsed: given the command (for
// its exit status), the options and the paths.
using ScanRunner =
    std::function<Status(Command& self, const ScanOptions& options, const std::vector<std::string>& paths)>;

// Scans what the options and paths name and prints the report; sets the
// exit status on self: 1 with findings, 2 when a path, the index, the
// history or the baseline could not be read.
Status Scan(Command& self, const ScanOptions& options, const std::vector<std::string>& paths);

}  // namespace sv::cmd
