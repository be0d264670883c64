// The cloud settings file beside a vault ("cloud.json"), read from a
// private directory.
#include "fuzz/fuzz_input.hpp"
#include "vault/cloud_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = sv::fuzz::TempDir::Path();
  sv::fuzz::TempDir::Write("cloud.json", sv::fuzz::Text(data, size));
  auto config = sv::vault::LoadCloudConfig(dir + "/vault.json");
  if (config && *config && ((*config)->url.empty() || (*config)->store_id.empty() || (*config)->token.empty())) {
    sv::fuzz::Broken("a configuration with an empty member");
  }
  return 0;
}
