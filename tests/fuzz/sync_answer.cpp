// A sync server's answer to a GET of the store, read as the cloud client
// reads it: the JSON record, its members, and the stored file in base64.
#include "fuzz/fuzz_input.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "vault/cloud_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = sv::JsonParse(sv::fuzz::Text(data, size));
  if (!parsed || !sv::vault::CheckRecord(*parsed)) return 0;
  if (!sv::vault::Int64Member(*parsed, "version")) return 0;
  if (!sv::vault::StringMember(*parsed, "hash")) return 0;
  if (!sv::vault::StringMember(*parsed, "updated_at")) return 0;
  auto stored = sv::vault::StringMember(*parsed, "data");
  if (stored) sv::Base64Decode(*stored);
  return 0;
}
