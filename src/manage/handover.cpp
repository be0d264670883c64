/*
 * Looks for the manager program beside the running executable, then in ../libexec/sv/ relative to
 * it. It execs the first one found with the same args and environment.
 */
#include "manage/handover.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace sv::manage {

Status HandOver(const cmd::ManageOptions&, const std::vector<std::string>& args) {
  auto self = platform::ExecutablePath();
  if (!self) return Wrap("starting the web manager", self.error());
  const std::string dir = platform::Dir(*self);
  const std::string candidates[] = {platform::Join(dir, cmd::kManagerProgram),
                                    platform::Join(dir, std::string("../libexec/sv/") + cmd::kManagerProgram)};
  Error missing("starting the web manager: " + std::string(cmd::kManagerProgram) +
                " is not installed beside " + *self);
  for (const auto& path : candidates) {
    auto found = platform::LookPath(path);
    // The first candidate found is exec'd. If Exec returns, it failed, and the later candidate is
    // not tried.
    if (!found) continue;
    Status replaced = platform::Exec(*found, args, platform::CurrentEnvironment());
    return Wrap("starting the web manager", replaced.error());
  }
  // Reached only when neither candidate is found.
  return std::unexpected(missing);
}

}  // namespace sv::manage
