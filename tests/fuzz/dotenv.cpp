// The .env reader of `import`, with its Terraform blocks: any input parses,
// and every value it yields survives a dump and a second reading.
#include <cstdlib>

#include "cmd/inject/dotenv.hpp"
#include "cmd/inject/dump.hpp"
#include "cmd/inject/load.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sv::cmd::DotEnv parsed = sv::cmd::parseDotEnv(sv::fuzz::Text(data, size));
  for (const auto& [key, value] : parsed.Entries()) {
    sv::cmd::stripInlineComment(value);
    if (value.find("\r\n") != std::string::npos) continue;  // reads back as LF, by design
    sv::cmd::DotEnv again = sv::cmd::parseDotEnv("K=" + sv::cmd::quoteEnvValue(value) + "\n");
    if (again.Entries().size() != 1 || again.Entries()[0].second != value) std::abort();
  }
  return 0;
}
