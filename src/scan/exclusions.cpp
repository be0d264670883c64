/*
 * Parses gitignore-style exclusion text into rule lists and decides whether a path below a scan
 * root is left out. Each pattern line becomes a list of name segments, and a pattern with no slash
 * gets a leading "**". A path is split the same way and matched segment by segment, each segment
 * by a small glob matcher. Exclusions layers three rule lists (repository top, root, command line)
 * and lets the last nonzero decision win, so a later list can exclude or take back what an earlier
 * one decided.
 */
#include "scan/exclusions.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"

namespace sv::scan {
namespace {

// An exclusion file larger than this is no list of paths.
constexpr int64_t kMaxIgnoreFileBytes = 1 << 20;

// Empty parts are dropped, so "/a//b/" gives {"a","b"} and "" gives no parts; leading, doubled and
// trailing slashes never make empty segments.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) parts.emplace_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

// One name against one pattern segment: "*" any run of characters, "?" one,
// "[...]" a class ("!" or "^" first negates, "a-z" a range), "\" quotes the
// next character.
bool matchName(std::string_view pat, std::string_view name) {
  // Backtracking goes only to the most recent "*": star_p is the pattern position after it and
  // star_n the name position it has absorbed up to. On a mismatch that star takes one more
  // character and matching resumes from star_p.
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  auto one = [&](size_t& pi, char c) -> bool {  // advances pi past one pattern character
    if (pat[pi] == '?') {
      ++pi;
      return true;
    }
    if (pat[pi] == '[') {
      size_t j = pi + 1;
      bool negate = j < pat.size() && (pat[j] == '!' || pat[j] == '^');
      if (negate) ++j;
      bool found = false, first = true;
      // The first character of a class may be "]" and is then taken literally, as in "[]a]".
      for (; j < pat.size() && (first || pat[j] != ']'); ++j, first = false) {
        char lo = pat[j];
        if (lo == '\\' && j + 1 < pat.size()) lo = pat[++j];
        char hi = lo;
        // A "-" just before "]" is a literal dash, not a range; only a range's low end can be
        // escaped.
        if (j + 2 < pat.size() && pat[j + 1] == '-' && pat[j + 2] != ']') {
          hi = pat[j + 2];
          j += 2;
        }
        if (c >= lo && c <= hi) found = true;
      }
      if (j >= pat.size()) {  // no closing bracket: a literal "["
        ++pi;
        return c == '[';
      }
      pi = j + 1;
      return found != negate;
    }
    char want = pat[pi];
    if (want == '\\' && pi + 1 < pat.size()) want = pat[++pi];
    ++pi;
    return c == want;
  };
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    size_t next = p;
    if (p < pat.size() && one(next, name[n])) {
      p = next;
      ++n;
      continue;
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool matchSegments(const std::vector<std::string>& pat, size_t i, const std::vector<std::string>& path, size_t j) {
  if (i == pat.size()) return j == path.size();
  if (pat[i] == "**") {
    // A trailing "**" takes what is inside a folder, not the folder itself.
    if (i + 1 == pat.size()) return j < path.size();
    // A leading or middle "**" takes zero or more parts, so {"**","x"} matches "x" and "d/e/x";
    // every split point is tried.
    for (size_t k = j; k <= path.size(); ++k) {
      if (matchSegments(pat, i + 1, path, k)) return true;
    }
    return false;
  }
  return j < path.size() && matchName(pat[i], path[j]) && matchSegments(pat, i + 1, path, j + 1);
}

// The repository top above dir (an absolute path), or "" for none.
std::string repositoryTop(std::string dir) {
  // "/.git" is checked before giving up at "/", so a repository at the filesystem root is found.
  for (;;) {
    if (platform::Exists(platform::Join(dir, ".git"))) return dir;
    if (dir == "/" || dir.empty()) return "";
    dir = platform::Dir(dir);
  }
}

Status addFileIfThere(IgnoreRules& rules, const std::string& path) {
  // A missing file adds no rules and is no error; only a failed read fails.
  if (!platform::Exists(path)) return {};
  auto text = platform::ReadRegularFile(path, kMaxIgnoreFileBytes);
  if (!text) return Wrap("reading exclusions", text.error());
  rules.AddFile(*text);
  return {};
}

}  // namespace

void IgnoreRules::AddFile(std::string_view text) {
  size_t i = 0;
  // A last line without a line feed is still added, and a trailing line feed adds no empty pattern
  // because i then equals the size.
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    AddPattern(text.substr(i, end - i));
    i = end + 1;
  }
}

void IgnoreRules::AddPattern(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Trailing blanks go, unless a backslash keeps the last one.
  while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') return;
  Pattern p;
  // Only one "!" negates. "\!" and "\#" lose the backslash, so the pattern is a name starting with
  // "!" or "#" and not a negation or comment.
  if (line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  }
  // "build/" sets dir_only and leaves "build", which has no slash and so still matches at any
  // depth.
  if (line.ends_with('/')) {
    p.dir_only = true;
    while (line.ends_with('/')) line.remove_suffix(1);
  }
  // A slash at the start or in the middle anchors the pattern to its
  // folder; without one it matches a name at any depth.
  const bool anchored = line.find('/') != std::string_view::npos;
  p.segments = splitPath(line);
  if (p.segments.empty()) return;
  // "foo" becomes {"**","foo"}, matching "foo" and "a/b/foo"; an anchored "/foo" stays {"foo"} and
  // matches only at the rules' folder.
  if (!anchored) p.segments.insert(p.segments.begin(), "**");
  patterns_.push_back(std::move(p));
}

int IgnoreRules::Decide(std::string_view path, bool is_dir) const {
  const std::vector<std::string> parts = splitPath(path);
  // Patterns are tried from the last added back, so the first match here is the last one in file
  // order.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (matchSegments(it->segments, 0, parts, 0)) return it->negated ? -1 : 1;
  }
  return 0;
}

Result<Exclusions> Exclusions::ForRoot(const std::string& root, const std::vector<std::string>& patterns) {
  Exclusions ex;
  for (const std::string& p : patterns) ex.cli_.AddPattern(p);
  auto info = platform::Stat(root);
  // A root that is a file, or cannot be stat'ed, gets only the command-line patterns.
  if (!info || !info->is_dir) return ex;
  SV_TRY(addFileIfThere(ex.own_, platform::Join(root, kIgnoreFile)));
  std::string absolute = root;
  if (auto resolved = platform::EvalSymlinks(root); resolved) absolute = *resolved;
  if (!absolute.starts_with("/")) {
    SV_ASSIGN(std::string cwd, platform::WorkingDir());
    absolute = absolute == "." ? cwd : platform::Join(cwd, absolute);
  }
  const std::string top = repositoryTop(absolute);
  // When the root is the top, its file was already read into own_ and top_ stays empty. Otherwise
  // the root's place below the top, e.g. "sub/x" for top "/repo" and root "/repo/sub/x", prefixes
  // paths matched against the top's rules.
  if (!top.empty() && top != absolute) {
    SV_TRY(addFileIfThere(ex.top_, platform::Join(top, kIgnoreFile)));
    ex.root_in_top_ = absolute.substr(top == "/" ? 1 : top.size() + 1);
  }
  return ex;
}

Exclusions Exclusions::ForHistory(std::string_view tip_file, std::string_view tree_file,
                                  const std::vector<std::string>& patterns) {
  Exclusions ex;
  ex.top_.AddFile(tip_file);
  ex.own_.AddFile(tree_file);
  for (const std::string& p : patterns) ex.cli_.AddPattern(p);
  return ex;
}

bool Exclusions::Excluded(std::string_view rel, bool is_dir) const {
  // A list overrides only where it matches. With "*.log" at the top and "!keep.log" in the root's
  // file, "keep.log" gets +1 then -1 and is kept; no match (0) also keeps it.
  int decision = 0;
  if (!top_.Empty()) {
    std::string from_top = root_in_top_.empty() ? std::string(rel) : root_in_top_ + "/" + std::string(rel);
    decision = top_.Decide(from_top, is_dir);
  }
  if (int own = own_.Decide(rel, is_dir); own != 0) decision = own;
  if (int cli = cli_.Decide(rel, is_dir); cli != 0) decision = cli;
  return decision > 0;
}

bool Exclusions::ExcludedWithFolders(std::string_view rel) const {
  // For "a/b/c.txt" the folders "a" and "a/b" are tested first; an excluded folder excludes the
  // file even if a later pattern would take the file back.
  for (size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
    if (Excluded(rel.substr(0, slash), true)) return true;
  }
  return Excluded(rel, false);
}

}  // namespace sv::scan
