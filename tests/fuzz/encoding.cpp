// Base64 and hexadecimal (session files, key files, sync answers): what
// decodes is written again as it was read, and any bytes survive a round
// trip.
#include "fuzz/fuzz_input.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = sv::fuzz::Text(data, size);
  if (auto bytes = sv::Base64Decode(text); bytes) {
    auto again = sv::Base64Decode(sv::Base64Encode(*bytes));
    if (!again || *again != *bytes) sv::fuzz::Broken("base64 round trip");
  }
  if (auto bytes = sv::HexDecode(text); bytes && sv::HexEncode(*bytes) != sv::ToLower(text)) {
    sv::fuzz::Broken("hex reads back different");
  }
  auto back = sv::Base64Decode(sv::Base64Encode(text));
  if (!back || *back != text) sv::fuzz::Broken("bytes do not survive base64");
  auto hex = sv::HexDecode(sv::HexEncode(text));
  if (!hex || *hex != text) sv::fuzz::Broken("bytes do not survive hex");
  return 0;
}
