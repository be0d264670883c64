// The session file: the fast reader of an object of strings, checked
// against the general JSON reader, and the fields the session store takes
// from it (the expiry time, the base64 nonce and ciphertext).
#include "fuzz/fuzz_input.hpp"
#include "platform/env.hpp"
#include "util/encoding.hpp"
#include "util/flat_json.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = sv::fuzz::Text(data, size);
  auto fields = sv::ParseStringObject(text);
  if (!fields) return 0;
  // What the fast reader accepts, any JSON reader reads the same way.
  auto doc = sv::JsonParse(text);
  if (!doc) sv::fuzz::Broken("accepted by the fast reader only");
  if (!doc->is_object() || doc->size() != fields->size()) sv::fuzz::Broken("members differ");
  for (const auto& [name, value] : doc->items()) {
    auto it = fields->find(name);
    if (it == fields->end()) sv::fuzz::Broken("a member is missing");
    if (!(value.is_null() ? it->second.empty() : value.is_string() && value.get<std::string>() == it->second)) {
      sv::fuzz::Broken("a member's value differs");
    }
  }
  for (const char* name : {"expires", "nonce", "ciphertext"}) {
    auto it = fields->find(name);
    if (it == fields->end()) continue;
    if (std::string(name) == "expires") {
      sv::platform::ParseRfc3339(it->second);
    } else {
      sv::Base64Decode(it->second);
    }
  }
  return 0;
}
