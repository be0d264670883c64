// The .env reader of `import`, with its Terraform blocks.
#include "cmd/dotenv.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = sv::cmd::parseDotEnv(sv::fuzz::Text(data, size));
  if (parsed) {
    for (const auto& [key, value] : parsed->Entries()) sv::cmd::stripInlineComment(value);
  }
  return 0;
}
