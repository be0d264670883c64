// `dump`: a project's secrets as .env lines. The quoting is pure and safe
// from any thread.
#pragma once

#include <string>

namespace sv::cmd {

// The right-hand side of a .env line that import gives back byte for byte
// (only a CR LF pair inside a value reads back as LF): the value bare when
// the reader takes it as it is, else in double quotes with backslashes and
// double quotes escaped.
std::string quoteEnvValue(const std::string& value);

}  // namespace sv::cmd
