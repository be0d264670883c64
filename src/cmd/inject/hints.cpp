/*
 * Picks a project kind from the imported file's name, then from files in the working directory,
 * and prints matching ready-to-copy sv commands on standard error. printProjectHint drives it:
 * detectProjectKind chooses the kind, KindText supplies its fixed text with the project put into
 * its placeholder, and printMakefileHint adds a section listing up to five targets from
 * parseMakefileTargets whenever a makefile exists. An Unknown kind prints nothing.
 */
#include "cmd/inject/hints.hpp"

#include <algorithm>
#include <set>

#include "cmd/cli/output.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"

namespace sv::cmd {
namespace {

// The names make looks for, in its order; made when a hint is asked for.
const std::vector<std::string>& Makefiles() {
  static const std::vector<std::string> names = {"Makefile", "makefile", "GNUmakefile"};
  return names;
}
// 4 << 20 is 4,194,304 bytes (4 MiB), the cap handed to ReadRegularFile.
constexpr int64_t kMaxMakefileBytes = 4 << 20;

bool AnyExists(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const auto& n) { return platform::Exists(n); });
}

// True when some entry of dir matches "*" + suffix.
bool AnyEntryEndsWith(const std::string& dir, const std::string& suffix) {
  // A directory that cannot be listed, such as a missing src, counts as having no match.
  auto names = platform::ListDir(dir);
  if (!names) return false;
  return std::any_of(names->begin(), names->end(), [&](const auto& n) { return n.ends_with(suffix); });
}

std::string Fill(const std::string& text, const std::string& project) {
  std::string out = text;
  // Only the first "%s" is replaced; the Terraform text has none and comes back unchanged.
  if (auto pos = out.find("%s"); pos != std::string::npos) out.replace(pos, 2, project);
  return out;
}

const char* Label(ProjectKind kind) {
  switch (kind) {
    case ProjectKind::Terraform: return "Terraform";
    case ProjectKind::Python: return "Python";
    case ProjectKind::NodeJS: return "Node.js";
    case ProjectKind::TypeScript: return "TypeScript";
    case ProjectKind::Go: return "Go";
    case ProjectKind::Docker: return "Docker";
    case ProjectKind::Makefile: return "Makefile";
    // Unknown reaches here, but printProjectHint returns before it asks for a label.
    default: return "";
  }
}

const char* KindText(ProjectKind kind) {
  switch (kind) {
    case ProjectKind::Terraform:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Or run terraform with secrets injected automatically\n  sv run terraform plan\n"
             "  sv run terraform apply\n\n  # Unlock once for 8 hours (no password prompts)\n"
             "  sv open\n  sv run terraform plan\n";
    case ProjectKind::Python:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Run your app with secrets injected (no eval needed)\n  sv run python main.py\n"
             "  sv run uvicorn main:app --reload\n  sv run uv run python -m pytest\n\n"
             "  # Unlock once for 8 hours (e.g. for IDE / PyCharm)\n  sv open --project %s\n"
             "  # Then set run config to: sv run uvicorn main:app --reload\n";
    case ProjectKind::NodeJS:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Run your app with secrets injected\n  sv run node index.js\n  sv run npm start\n"
             "  sv run npm run dev\n\n  # Unlock once for 8 hours\n  sv open --project %s\n";
    case ProjectKind::TypeScript:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Run your app with secrets injected\n  sv run npm run dev\n"
             "  sv run npx ts-node src/index.ts\n  sv run node dist/index.js\n\n"
             "  # Unlock once for 8 hours\n  sv open --project %s\n";
    case ProjectKind::Go:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Run your app with secrets injected\n  sv run go run .\n\n"
             "  # Unlock once for 8 hours\n  sv open --project %s\n";
    case ProjectKind::Docker:
      return "\n  # Load secrets into current shell (one-time)\n  eval \"$(sv load)\"\n\n"
             "  # Run docker-compose with secrets injected\n  sv run docker-compose up\n"
             "  sv run docker-compose run --rm app bash\n\n"
             "  # Unlock once for 8 hours\n  sv open --project %s\n";
    // Makefile and Unknown have no fixed text; the Makefile section comes from printMakefileHint.
    default:
      return "";
  }
}

}  // namespace

bool hasSuffix(const std::string& file_name, const std::vector<std::string>& suffixes) {
  // Only the file name is lowered, so suffixes must be given in lower case; "PROD.TFVARS" matches
  // ".tfvars".
  std::string lower = ToLower(file_name);
  return std::any_of(suffixes.begin(), suffixes.end(), [&](const auto& s) { return lower.ends_with(s); });
}

ProjectKind detectProjectKind(const std::string& file_name) {
  // The file name wins over the directory, and ".ts" is tested before ".js". An empty name, which
  // import passes for standard input, matches no suffix and falls through to the directory checks.
  if (hasSuffix(file_name, {".tfvars", ".tfvars.json"})) return ProjectKind::Terraform;
  if (hasSuffix(file_name, {".py"})) return ProjectKind::Python;
  if (hasSuffix(file_name, {".ts"})) return ProjectKind::TypeScript;
  if (hasSuffix(file_name, {".js"})) return ProjectKind::NodeJS;
  // Directory markers are tried in a fixed order and the first match wins: a directory with both
  // tsconfig.json and package.json is TypeScript, and Makefile is chosen only when nothing earlier
  // matched.
  if (AnyEntryEndsWith(".", ".tf")) return ProjectKind::Terraform;
  if (platform::Exists("tsconfig.json") || AnyEntryEndsWith(".", ".ts") || AnyEntryEndsWith("src", ".ts")) {
    return ProjectKind::TypeScript;
  }
  if (AnyExists({"pyproject.toml", "requirements.txt", "setup.py", "setup.cfg", "uv.lock", "uv.toml"}) ||
      AnyEntryEndsWith(".", ".py")) {
    return ProjectKind::Python;
  }
  if (platform::Exists("package.json") || AnyEntryEndsWith(".", ".js") || AnyEntryEndsWith("src", ".js")) {
    return ProjectKind::NodeJS;
  }
  if (platform::Exists("go.mod") || AnyEntryEndsWith(".", ".go")) return ProjectKind::Go;
  if (AnyExists({"docker-compose.yml", "docker-compose.yaml", "Dockerfile"})) return ProjectKind::Docker;
  if (AnyExists(Makefiles())) return ProjectKind::Makefile;
  return ProjectKind::Unknown;
}

std::vector<std::string> parseMakefileTargets(const std::string& path, size_t limit) {
  std::vector<std::string> names;
  // A FIFO or a device named Makefile must not hold the command up: only
  // a regular file of a sensible size is read.
  auto text = platform::ReadRegularFile(path, kMaxMakefileBytes);
  if (!text) return names;
  std::set<std::string> phony;
  std::string line;
  // Reading stops as soon as limit names are gathered, so only .PHONY lines above that point can
  // move a target forward.
  for (size_t at = 0; names.size() < limit && at < text->size();) {
    // With no final line feed, find gives npos, which is clamped to the text's size; at then
    // passes the end and the loop finishes.
    const size_t end = std::min(text->find('\n', at), text->size());
    line.assign(*text, at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each whitespace-separated word after ".PHONY:" joins the phony set; the line itself names no
    // target.
    if (line.starts_with(".PHONY:")) {
      std::string rest = line.substr(7);
      size_t i = 0;
      while (i < rest.size()) {
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        size_t start = i;
        while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        if (i > start) phony.insert(rest.substr(start, i - start));
      }
      continue;
    }
    // Recipe lines (tab), indented lines, blank lines and comments are not rule headers.
    if (line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == '#') continue;
    auto colon = line.find(':');
    // A leading dot skips special targets such as ".SUFFIXES:"; a colon at 0 leaves no name.
    if (colon == std::string::npos || colon == 0 || line[0] == '.') continue;
    std::string name = TrimSpace(line.substr(0, colon));
    // Drops headers with several targets ("a b:"), variable references and pattern rules such as
    // "%.o:".
    if (name.find_first_of(" \t$%") != std::string::npos) continue;
    names.push_back(name);
  }
  // Phony targets come first, each group in file order: with "build:", "test:", "clean:" and
  // ".PHONY: test clean", the result is test, clean, build.
  std::stable_partition(names.begin(), names.end(), [&](const auto& n) { return phony.contains(n); });
  if (names.size() > limit) names.resize(limit);
  return names;
}

void printMakefileHint(const std::string& project) {
  const auto& names = Makefiles();
  // The first of Makefile, makefile and GNUmakefile that exists is the one read.
  auto found = std::find_if(names.begin(), names.end(), [](const auto& n) { return platform::Exists(n); });
  if (found == names.end()) return;
  auto targets = parseMakefileTargets(*found, 5);
  std::string text = "\n  # Run Makefile targets with secrets injected\n";
  for (const auto& t : targets) text += "  sv run make " + t + "\n";
  // No target could be read, so a placeholder line is shown instead.
  if (targets.empty()) text += "  sv run make <target>\n";
  text += "\n  # Unlock once for 8 hours\n  sv open --project " + project + "\n";
  Err(text);
}

void printProjectHint(const std::string& project, const std::string& file_name) {
  ProjectKind kind = detectProjectKind(file_name);
  if (kind == ProjectKind::Unknown) return;
  Err(std::string("\nDetected project type: ") + Label(kind) + "\n\n");
  Err(RuleLine(2) + " How to use your secrets " + RuleLine(35) + "\n");
  // A Makefile project prints only the make section; other kinds add it after their own text when
  // a makefile exists, so it never appears twice.
  if (kind == ProjectKind::Makefile) {
    printMakefileHint(project);
  } else {
    Err(Fill(KindText(kind), project));
    if (AnyExists(Makefiles())) printMakefileHint(project);
  }
  Err(RuleLine(62) + "\n");
}

}  // namespace sv::cmd
