// The text forms in which a project's secrets leave sv: shell statements
// for `load` and .env lines for `dump`, with the commands that print them.
// The quoting functions are pure and safe from any thread; the commands
// run on the main thread like every other.
#pragma once

#include <memory>
#include <string>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newLoadCmd();
std::unique_ptr<Command> newDumpCmd();

// The value as one single-quoted shell word. shell is compared lower-cased:
// "fish" gives fish's form, anything else the POSIX form.
std::string quoteShellValue(const std::string& value, const std::string& shell);
// The right-hand side of a .env line that import gives back byte for byte
// (only a CR LF pair inside a value reads back as LF): the value bare when
// the reader takes it as it is, else in double quotes with backslashes and
// double quotes escaped.
std::string quoteEnvValue(const std::string& value);

}  // namespace sv::cmd
