/*
 * Works out which project the current directory belongs to, and which vault file to use.
 * resolveProject takes --project first, then the first .sorvane file found by walking up from the
 * working directory, then the directory's base name. The walk stops at a directory holding .git or
 * just below the home directory, and it skips the home directory's own file. parseProjectFile
 * takes the first line that is neither blank nor a comment, either as "project = name" or as the
 * bare name. It reads through a bounded line reader, so a huge file cannot grow a line without
 * limit.
 */
#include "cmd/project.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cmd/root.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

// A line of exactly this many bytes before its line feed is still accepted; one byte more ends the
// reading.
constexpr size_t kMaxProjectLine = 65535;

// Reads one line without its line feed. A line too long to be a project
// line ends the reading, as if the file ended before it, without holding
// more than the limit in memory.
bool ReadBoundedLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    int c = buf->sbumpc();
    // A last line without a line feed still counts; an empty one means the file is done.
    if (c == std::char_traits<char>::eof()) return !line.empty();
    if (c == '\n') return true;
    // The check comes before the append, so the limit is reached with a further non-newline byte
    // still waiting.
    if (line.size() == kMaxProjectLine) return false;
    line += static_cast<char>(c);
  }
}

}  // namespace

Result<std::string> parseProjectFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error::System("open " + path + ": " + std::strerror(errno), errno));
  std::string line;
  while (ReadBoundedLine(in, line)) {
    std::string trimmed = TrimSpace(line);  // also drops a carriage return
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // For example, "project = api" gives "api", while "name=x" is not the project key and is
    // returned whole as "name=x".
    if (auto eq = trimmed.find('='); eq != std::string::npos &&
                                     TrimSpace(trimmed.substr(0, eq)) == "project") {
      return TrimSpace(trimmed.substr(eq + 1));
    }
    return trimmed;
  }
  // An over-long line or a file of only comments and blanks falls through to "empty .sorvane
  // file"; only a stream error reports a read failure.
  if (in.bad()) return Fail("read " + path + ": cannot be read");
  return Fail("empty .sorvane file");
}

Result<std::string> findProjectFile(const std::string& start) {
  std::string home = platform::HomeDir().value_or("");
  std::string dir = start;
  for (;;) {
    // The home directory's own .sorvane is never used, so a file there does not claim every
    // project below it.
    if (dir != home) {
      if (auto name = parseProjectFile(platform::Join(dir, kProjectFileName)); name) return name;
    }
    // The .git check comes after reading this directory's file, so a repository root's .sorvane is
    // still found.
    if (platform::Exists(platform::Join(dir, ".git"))) break;
    std::string parent = platform::Dir(dir);
    if (parent == dir || parent == home) break;
    dir = parent;
  }
  return Fail(".sorvane not found");
}

std::string resolveProject() {
  if (!Globals().project.empty()) return Globals().project;
  auto cwd = platform::WorkingDir();
  if (!cwd) return "default";
  // A file whose project value is empty, as in "project =", falls through to the directory name.
  if (auto name = findProjectFile(*cwd); name && !name->empty()) return *name;
  std::string home = platform::HomeDir().value_or("");
  // The warning looks only at the working directory itself, not at the parents the walk visited.
  if (*cwd != home && platform::Exists(platform::Join(*cwd, kProjectFileName))) {
    std::fputs("Warning: .sorvane file found but could not be parsed \xE2\x80\x94 falling back to "
               "directory name\n",
               stderr);
  }
  return platform::Base(*cwd);
}

Result<std::string> resolveVaultPath() {
  if (!Globals().vault.empty()) return Globals().vault;
  return vault::DefaultVaultPath();
}

std::string normalizeKeyInput(const std::string& key) { return ToUpper(TrimSpace(key)); }

}  // namespace sv::cmd
