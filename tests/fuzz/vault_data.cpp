// The decrypted plaintext of a vault: whatever parses is written again and
// reads back the same.
#include "fuzz/fuzz_input.hpp"
#include "vault/vault.hpp"

namespace {

bool same(const sv::vault::Data& a, const sv::vault::Data& b) {
  if (a.projects.size() != b.projects.size()) return false;
  for (auto ia = a.projects.begin(), ib = b.projects.begin(); ia != a.projects.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.vars != ib->second.vars) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = sv::vault::UnmarshalData(sv::fuzz::Text(data, size));
  if (!parsed) return 0;
  auto written = sv::vault::MarshalData(*parsed);
  if (!written) sv::fuzz::Broken("parsed data cannot be written");
  auto again = sv::vault::UnmarshalData(*written);
  if (!again) sv::fuzz::Broken("written data does not parse");
  if (!same(*parsed, *again)) sv::fuzz::Broken("written data reads back different");
  return 0;
}
