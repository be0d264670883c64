#include "scan/staged.hpp"

#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "scan/file_scan.hpp"
#include "util/text.hpp"

namespace sv::scan {
namespace {

class Git {
 public:
  explicit Git(std::string program) : program_(std::move(program)) {}

  // Standard output of `git ARGS...`; a failure carries git's first line
  // on standard error ("fatal: not a git repository ...").
  Result<std::string> Run(std::vector<std::string> args, std::optional<std::string> input = {}) const {
    args.insert(args.begin(), "git");
    platform::RunOptions options;
    options.stderr_to = platform::Output::Capture;
    options.input = std::move(input);
    SV_ASSIGN(platform::RunResult run, platform::RunCaptured(program_, args, options));
    if (!run.Succeeded()) {
      std::string said = TrimSpace(run.err.substr(0, run.err.find('\n')));
      return Fail(said.empty() ? run.ExitText() : TerminalSafe(said, ShowControls::Escaped));
    }
    return std::move(run.out);
  }

 private:
  std::string program_;
};

// `git diff --cached --raw -z` gives ":MODE MODE OID OID STATUS\0PATH\0"
// for each file; only regular files (100644, 100755) have content a
// commit would add as a file.
std::vector<StagedFile> parseRaw(const std::string& raw) {
  std::vector<StagedFile> out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t meta_end = raw.find('\0', pos);
    if (meta_end == std::string::npos) break;
    size_t path_end = raw.find('\0', meta_end + 1);
    if (path_end == std::string::npos) break;
    std::istringstream meta(raw.substr(pos, meta_end - pos));
    std::string old_mode, new_mode, old_id, new_id;
    meta >> old_mode >> new_mode >> old_id >> new_id;
    if (new_mode == "100644" || new_mode == "100755") {
      out.push_back({raw.substr(meta_end + 1, path_end - meta_end - 1), new_id});
    }
    pos = path_end + 1;
  }
  return out;
}

// The size of each blob, asked of git in one call, so that a staged file
// over the limit is never read into memory.
Result<std::vector<int64_t>> blobSizes(const Git& git, const std::string& top,
                                       const std::vector<StagedFile>& files) {
  std::string ids;
  for (const StagedFile& f : files) ids += f.blob + "\n";
  SV_ASSIGN(std::string answer, git.Run({"-C", top, "cat-file", "--batch-check=%(objectsize)"}, ids));
  std::vector<int64_t> sizes;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    sizes.push_back(line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ? -1
                                                                                       : std::stoll(line));
  }
  if (sizes.size() != files.size()) return Fail("git cat-file: unexpected answer");
  return sizes;
}

}  // namespace

Result<StagedFiles> ListStaged() {
  auto program = platform::LookPath("git");
  if (!program) return Fail("git not found on PATH");
  Git git(*program);
  SV_ASSIGN(std::string top, git.Run({"rev-parse", "--show-toplevel"}));
  if (!top.empty() && top.back() == '\n') top.pop_back();
  // Renames count as added files, so that the new path is judged whole.
  SV_ASSIGN(std::string raw, git.Run({"-C", top, "diff", "--cached", "--raw", "-z", "--no-renames",
                                      "--no-ext-diff", "--diff-filter=ACM"}));
  return StagedFiles{*program, top, parseRaw(raw)};
}

Result<Results> ScanStaged(const StagedFiles& staged, const detector::Scanner& scanner, const Matcher* extra,
                           const std::vector<std::string>& exclude) {
  Results results;
  if (staged.files.empty()) return results;
  if (auto ready = scanner.Prepare(); !ready) return Wrap("scanning", ready.error());
  auto exclusions = Exclusions::ForRoot(staged.top, exclude);
  if (!exclusions) return Wrap("scanning", exclusions.error());
  Git git(staged.git);
  SV_ASSIGN(std::vector<int64_t> sizes, blobSizes(git, staged.top, staged.files));
  for (size_t k = 0; k < staged.files.size(); ++k) {
    const std::string& path = staged.files[k].path;
    if (!exclusions->Empty() && exclusions->ExcludedWithFolders(path)) {
      ++results.excluded;
      continue;
    }
    if (sizes[k] > kMaxFileBytes) ++results.large_files;
    if (sizes[k] < 0 || sizes[k] > kMaxFileBytes) continue;
    auto content = git.Run({"-C", staged.top, "show", ":" + path});
    if (!content) return Wrap("reading staged " + TerminalSafe(path, ShowControls::Escaped), content.error());
    ScanText(scanner, extra, path, *content, results);
  }
  return results;
}

}  // namespace sv::scan
