// Paths a scan leaves out, in gitignore syntax: "#" comments, "!" to take a
// path back, a leading "/" to anchor a pattern to its file's folder, a
// trailing "/" for folders only, "*", "?", "[...]" and "**". They come from
// --exclude and from a ".sorvaneignore" file at the root of each scanned
// tree and at the top of its repository. ".gitignore" is never read: the
// files git ignores, such as .env, are where secrets are. A built
// Exclusions is only read and may serve many threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace sv::scan {

// The name of the exclusion file.
inline constexpr const char* kIgnoreFile = ".sorvaneignore";

// One file's (or the command line's) patterns, relative to one folder.
class IgnoreRules {
 public:
  // Adds the patterns of a .sorvaneignore file's text, one a line.
  void AddFile(std::string_view text);
  // Adds one pattern as a line of such a file would give it.
  void AddPattern(std::string_view line);
  bool Empty() const { return patterns_.empty(); }
  // For a path relative to the rules' folder ("src/a.txt", no leading
  // "./"): +1 when the last pattern that matches excludes it, -1 when it
  // takes it back, 0 when none matches.
  int Decide(std::string_view path, bool is_dir) const;

 private:
  struct Pattern {
    std::vector<std::string> segments;  // "**" for any run of folders
    bool negated = false;
    bool dir_only = false;
  };
  std::vector<Pattern> patterns_;
};

// What one root of a scan leaves out: its repository top's file first,
// then its own, then the command line's, a later decision winning.
class Exclusions {
 public:
  // Reads the exclusion files for root (a directory). A file that exists
  // but cannot be read fails, naming it.
  static Result<Exclusions> ForRoot(const std::string& root, const std::vector<std::string>& patterns);
  // For the paths of a repository's history, from its top: the texts of
  // the ignore file in its tip's tree and in its working tree (either may
  // be empty), then the patterns, a later decision winning.
  static Exclusions ForHistory(std::string_view tip_file, std::string_view tree_file,
                               const std::vector<std::string>& patterns);
  // For a path below the root, relative to it.
  bool Excluded(std::string_view rel, bool is_dir) const;
  // For a file path below the root that was not reached by a walk (a
  // staged file): excluded when it or any folder above it is.
  bool ExcludedWithFolders(std::string_view rel) const;
  bool Empty() const { return top_.Empty() && own_.Empty() && cli_.Empty(); }

 private:
  IgnoreRules top_, own_, cli_;
  std::string root_in_top_;  // the root's path from the repository top, "" when it is the top or none
};

}  // namespace sv::scan
