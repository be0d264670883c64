// The staged content of a git repository, scanned as a commit would take
// it: each added or changed file of the index, read with `git show :PATH`,
// not the working copy. Runs git as child processes; call from one thread
// at a time.
#pragma once

#include <string>
#include <vector>

#include "detector/scanner.hpp"
#include "scan/exclusions.hpp"
#include "scan/matcher.hpp"
#include "scan/tree.hpp"
#include "util/error.hpp"

namespace sv::scan {

struct StagedFile {
  std::string path;  // from the repository's top
  std::string blob;  // object id of the staged content
};

// What the next commit would add or change, as regular files, in git's
// path order, and the git and the repository that said so.
struct StagedFiles {
  std::string git;  // the program
  std::string top;  // the repository's top directory
  std::vector<StagedFile> files;
};

// Asks git for the staged files of the repository around the working
// directory. Fails when git cannot be found or run, or when the working
// directory is not inside a repository, with git's own message where it
// gave one.
Result<StagedFiles> ListStaged();

// Findings in the staged content of those files, read with `git show
// :PATH`, under their paths from the repository's top; files larger than
// kMaxFileBytes and binary ones are passed over as the walk passes over
// what it does not read (submodules and symbolic links are not listed).
// Nothing staged gives no findings. Fails when a staged file cannot be
// read. Files that the exclusions of the repository's top (its
// .sorvaneignore and the exclude patterns) name, themselves or through a
// folder above them, are not read and are counted in excluded; those over
// kMaxFileBytes are counted in large_files.
Result<Results> ScanStaged(const StagedFiles& staged, const detector::Scanner& scanner, const Matcher* extra,
                           const std::vector<std::string>& exclude = {});

}  // namespace sv::scan
