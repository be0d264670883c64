// runManager for the everyday sv: the web manager is a program of its own,
// so that the HTTP server and its libraries cost nothing at the start of
// every other command. The same command line is handed over unchanged by
// replacing this process, so the terminal, the password prompt and the
// signals are the manager's as if sv had served itself.
#include "cmd/manage.hpp"

#include "cmd/root.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace sv::cmd {

Status runManager(const ManageOptions&) {
  auto self = platform::ExecutablePath();
  if (!self) return Wrap("starting the web manager", self.error());
  const std::string dir = platform::Dir(*self);
  const std::string candidates[] = {platform::Join(dir, kManagerProgram),
                                    platform::Join(dir, std::string("../libexec/sv/") + kManagerProgram)};
  Error missing("starting the web manager: " + std::string(kManagerProgram) +
                " is not installed beside " + *self);
  for (const auto& path : candidates) {
    auto found = platform::LookPath(path);
    if (!found) continue;
    Status replaced = platform::Exec(*found, ProcessArgs(), platform::CurrentEnvironment());
    return Wrap("starting the web manager", replaced.error());
  }
  return std::unexpected(missing);
}

}  // namespace sv::cmd
