// parseDotEnv over a 10,000-line file of the usual shapes: plain, quoted,
// commented, exported, and a Terraform block now and then.
#include <benchmark/benchmark.h>

#include <string>

#include "cmd/inject/dotenv.hpp"

namespace {

std::string TenThousandLines() {
  std::string text;
  for (int line = 0; line < 10000;) {
    const std::string n = std::to_string(line);
    switch (line % 5) {
      case 0: text += "export KEY_" + n + "=value-" + n + "\n"; break;
      case 1: text += "QUOTED_" + n + "=\"a quoted value\" # with a comment\n"; break;
      case 2: text += "# a comment line\n"; break;
      case 3: text += "URL_" + n + "=https://example.com/path?q=" + n + "\n"; break;
      case 4: text += "tags_" + n + " = {\n  env = \"prod\"\n}\n"; line += 2; break;
    }
    ++line;
  }
  return text;
}

void BM_ParseDotEnv10kLines(benchmark::State& state) {
  const std::string text = TenThousandLines();
  for (auto _ : state) {
    auto parsed = sv::cmd::parseDotEnv(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDotEnv10kLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
