// A fresh temporary directory as the working directory of one test, with
// the previous one restored and the directory removed afterwards. For tests
// that walk relative paths; one at a time per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sv::testing {

class WorkDir {
 public:
  WorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sv-work-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(root_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& Path() const { return root_; }

  // Writes a file below the working directory, making its directories.
  static void Write(const std::string& path, const std::string& data) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }

 private:
  std::string root_;
  std::filesystem::path old_cwd_;
};

}  // namespace sv::testing
