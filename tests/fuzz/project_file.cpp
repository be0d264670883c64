// The project file (".sorvane"), read from a private directory.
#include "cmd/secrets/project.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = sv::fuzz::TempDir::Write(".sorvane", sv::fuzz::Text(data, size));
  auto name = sv::cmd::parseProjectFile(path);
  // The name is a trimmed line; it can never hold a line feed.
  if (name && name->find('\n') != std::string::npos) sv::fuzz::Broken("name holds a line feed");
  return 0;
}
