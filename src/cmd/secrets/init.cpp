#include <cerrno>
#include <cstring>

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newInitCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("init [project-name]", "Create a .sorvane file in the current directory");
  cmd->args = Args::AtMost(1);
  auto force = std::make_shared<bool>(false);
  cmd->BoolFlag(force.get(), "force", 'f', "overwrite existing .sorvane file");
  cmd->run = [&globals, force](Command&, const std::vector<std::string>& args) -> Status {
    std::string name;
    if (!args.empty()) {
      name = args[0];
    } else {
      SV_ASSIGN(std::string cwd, platform::WorkingDir());
      name = platform::Base(cwd);
    }
    name = TrimSpace(name);
    if (name.empty()) return Fail("project name must not be empty");
    // The project file is read line by line: a name over two lines would
    // come back as its first line only, another project.
    if (name.find('\n') != std::string::npos) {
      return Fail("project name must not contain a line feed");
    }
    if (!*force && platform::Exists(kProjectFileName)) {
      return Fail(std::string(kProjectFileName) + " already exists (use --force to overwrite)");
    }
    // Anything but a file or a link is refused before anything is written:
    // a FIFO would never be opened, a directory never replaced. A link is
    // replaced by the file, never written through.
    if (auto st = platform::Stat(kProjectFileName, true); st && !st->is_regular && !st->is_symlink) {
      return Fail(std::string("open ") + kProjectFileName + ": " +
                  (st->is_dir ? std::strerror(EISDIR) : "not a regular file"));
    }
    SV_TRY(platform::ReplaceFile(kProjectFileName, "project=" + name + "\n", 0644));
    Err("Created .sorvane for project " + Quote(name) + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
