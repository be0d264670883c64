// A fresh HOME in a temporary directory for one test, restored afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sv::testing {

class TempHome {
 public:
  // mkdtemp fills in the six X's of tmpl in place and creates the directory, which root_ then
  // names. The previous HOME is saved before it is overwritten, so the destructor can put it back.
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sv-test-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", root_.c_str(), 1);
  }
  ~TempHome() {
    // An unset HOME and an empty one both leave old_home_ empty, and both end with HOME unset.
    if (old_home_.empty()) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", old_home_.c_str(), 1);
    }
    // Owner permissions are added to every entry first, so a test that took them away cannot stop
    // remove_all. The error_code overloads keep the destructor from throwing.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& Path() const { return root_; }
  std::string Join(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_, old_home_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parent directories are created first, so a test can write a nested path in one call.
inline void WriteAll(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace sv::testing
