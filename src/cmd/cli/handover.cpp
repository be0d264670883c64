/*
 * Replaces the running process with a helper program found beside the sv executable, handing it
 * the original arguments and environment. The two runners only bind the helper's name and an error
 * prefix, and they ignore their parsed options.
 */
#include "cmd/cli/handover.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace sv::cmd {

Status HandOver(const std::string& program, const std::string& doing, const std::vector<std::string>& args) {
  auto self = platform::ExecutablePath();
  if (!self) return Wrap(doing, self.error());
  const std::string dir = platform::Dir(*self);
  const std::string candidates[] = {platform::Join(dir, program),
                                    platform::Join(dir, "../libexec/sv/" + program)};
  // Executes the first candidate that LookPath finds; if that Exec fails, its error is returned
  // without trying the other path.
  for (const auto& path : candidates) {
    auto found = platform::LookPath(path);
    if (!found) continue;
    Status replaced = platform::Exec(*found, args, platform::CurrentEnvironment());
    return Wrap(doing, replaced.error());
  }
  return Fail(doing + ": " + program + " is not installed beside " + *self);
}

Status HandOverToManager(const ManageOptions&, const std::vector<std::string>& args) {
  return HandOver(kManagerProgram, "starting the web manager", args);
}

Status HandOverToScanner(Command&, const ScanOptions&, const std::vector<std::string>&,
                         const std::vector<std::string>& args) {
  return HandOver(kScannerProgram, "starting the scanner", args);
}

}  // namespace sv::cmd
