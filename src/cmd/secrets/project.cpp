#include "cmd/secrets/project.hpp"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cmd/cli/output.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

constexpr size_t kMaxProjectLine = 65535;
// Far beyond any real project file; what is larger is not one.
constexpr int64_t kMaxProjectFileBytes = 1 << 20;

// The home directory as the working directory names it: the working
// directory comes with links resolved and no trailing "/", and HOME need
// not (HOME=/home/me/, or /home a link to /var/home), so HOME as it is
// would never equal it. "" when there is none.
std::string searchHome() {
  auto home = platform::HomeDir();
  if (!home) return "";
  if (auto resolved = platform::EvalSymlinks(*home)) return *resolved;
  return *home;
}

}  // namespace

Result<std::string> parseProjectFile(const std::string& path) {
  // Only a regular file is read, and without waiting: a directory or a FIFO
  // of this name is an unreadable project file, skipped like any other.
  SV_ASSIGN(std::string text, platform::ReadRegularFile(path, kMaxProjectFileBytes));
  // A byte order mark would make the first line a bare name, "project=" included.
  std::string_view rest = WithoutByteOrderMark(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A line too long to be a project line ends the reading, as if the
    // file ended before it.
    if (line.size() > kMaxProjectLine) break;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string trimmed = TrimSpace(line);  // also drops a carriage return
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (auto eq = trimmed.find('='); eq != std::string::npos &&
                                     TrimSpace(trimmed.substr(0, eq)) == "project") {
      return TrimSpace(trimmed.substr(eq + 1));
    }
    return trimmed;
  }
  return Fail("empty .sorvane file");
}

namespace {

// The upward search from start, ending at home.
Result<std::string> searchUpward(const std::string& start, const std::string& home) {
  std::string dir = start;
  for (;;) {
    // The home directory ends the search, also where it starts: nothing in
    // it or above it is a project file.
    if (dir == home) break;
    if (auto name = parseProjectFile(platform::Join(dir, kProjectFileName)); name) return name;
    if (platform::Exists(platform::Join(dir, ".git"))) break;
    std::string parent = platform::Dir(dir);
    if (parent == dir || parent == home) break;
    dir = parent;
  }
  return Fail(".sorvane not found");
}

}  // namespace

Result<std::string> findProjectFile(const std::string& start) { return searchUpward(start, searchHome()); }

std::string resolveProject(const GlobalOptions& globals) {
  if (!globals.project.empty()) return globals.project;
  auto cwd = platform::WorkingDir();
  if (!cwd) return "default";
  // Resolved once: it costs a look at every folder of HOME's path.
  const std::string home = searchHome();
  if (auto name = searchUpward(*cwd, home); name && !name->empty()) return *name;
  if (*cwd != home && platform::Exists(platform::Join(*cwd, kProjectFileName))) {
    Err("Warning: .sorvane file found but could not be parsed \xE2\x80\x94 falling back to "
"directory name\n");
  }
  return platform::Base(*cwd);
}

Result<std::string> resolveVaultPath(const GlobalOptions& globals) {
  if (!globals.vault.empty()) return globals.vault;
  return vault::DefaultVaultPath();
}

vault::SessionOf sessionOf(const GlobalOptions& globals, const std::string& project) {
  auto path = resolveVaultPath(globals);
  return vault::SessionOf(project, path ? vault::SessionScope(*path) : "");
}

std::string normalizeKeyInput(const std::string& key) { return ToUpper(TrimSpace(key)); }

}  // namespace sv::cmd
