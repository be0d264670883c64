// `load`: a project's secrets as shell statements. The quoting is pure and
// safe from any thread.
#pragma once

#include <string>

namespace sv::cmd {

// The value as one single-quoted shell word. shell is compared lower-cased:
// "fish" gives fish's form, anything else the POSIX form.
std::string quoteShellValue(const std::string& value, const std::string& shell);

}  // namespace sv::cmd
