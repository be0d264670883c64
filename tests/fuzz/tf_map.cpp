// The flat Terraform map reader, given the lines of one brace block.
#include <string>
#include <vector>

#include "cmd/inject/dotenv.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = sv::fuzz::Text(data, size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  sv::cmd::parseFlatTFMap(lines);
  return 0;
}
