// The detector over any bytes: the prefiltered search finds exactly what
// every pattern searched over the whole text finds, bad bytes, letter case
// and line breaks included.
#include <string>
#include <tuple>
#include <vector>

#include "detector/detect.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using Key = std::tuple<std::string, size_t, size_t, std::string>;

std::vector<Key> keys(const std::vector<sv::detector::Finding>& found) {
  std::vector<Key> out;
  for (const auto& f : found) out.emplace_back(f.rule_id, f.start, f.end, f.text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // the plain search runs every pattern: keep runs quick
  std::string text = sv::fuzz::Text(data, size);
  if (keys(sv::detector::detectSecrets(text)) != keys(sv::detector::detectSecretsEveryRule(text))) {
    sv::fuzz::Broken("the prefiltered findings differ from every pattern's");
  }
  return 0;
}
