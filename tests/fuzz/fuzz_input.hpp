// Shared by the fuzz targets: the input as text, and a private temporary
// directory for the parsers that take a path. One directory per process,
// made on first use and removed at exit; targets run on one thread.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace sv::fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A fault the parser's own result should have caught: stops the run so the
// fuzzer keeps the input.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

class TempDir {
 public:
  static const std::string& Path() {
    static TempDir dir;
    return dir.path_;
  }
  // Writes bytes to name inside the directory and returns its path.
  static std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = Path() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

 private:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sv-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) Broken("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path_;
};

}  // namespace sv::fuzz
