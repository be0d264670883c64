// The vault file as Open reads it: the JSON envelope, its base64 fields,
// the decryption and the data inside, from a file in a private directory.
#include "fuzz/fuzz_input.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "vault/vault.hpp"

namespace {

// The password of the vault in tests/data, so that its replay decrypts.
const char* const kPassword = "correct horse battery staple";

#ifdef SV_FUZZ_CAMPAIGN
// Argon2 costs 64 MiB and a third of a second a run, which would starve the
// fuzzer; an envelope whose nonce has the right size goes on to it. What
// comes after it (the data parser) has a target of its own, and the seed
// replay still runs such inputs all the way.
bool reachesKeyDerivation(const std::string& text) {
  try {
    auto doc = sv::JsonParse(text);
    if (!doc || !doc->is_object()) return false;
    const sv::Json* nonce = sv::FindField(*doc, "nonce");
    if (nonce == nullptr || !nonce->is_string()) return false;
    auto raw = sv::Base64Decode(nonce->get<std::string>());
    return raw && raw->size() == 12;
  } catch (...) {
    return false;  // Open meets the same text and shows what it does with it
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = sv::fuzz::Text(data, size);
#ifdef SV_FUZZ_CAMPAIGN
  if (reachesKeyDerivation(text)) return 0;
#endif
  std::string path = sv::fuzz::TempDir::Write("vault.json", text);
  auto vault = sv::vault::Vault::Open(path, kPassword);
  if (vault) {
    // Whatever opened lists what it holds.
    for (const std::string& project : (*vault)->ListProjects()) (*vault)->GetAll(project);
  }
  return 0;
}
