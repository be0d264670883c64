// RFC 3339 times as session files and sync answers hold them. A time in the
// range the program writes (1970 to 9999) is written again in UTC and reads
// back as the same instant, less its fraction of a second.
#include <chrono>

#include "fuzz/fuzz_input.hpp"
#include "platform/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono;
  auto t = sv::platform::ParseRfc3339(sv::fuzz::Text(data, size));
  if (!t) return 0;
  const sys_days first{year(1970) / January / 1}, end{year(10000) / January / 1};
  if (*t < first || *t >= end) return 0;
  auto again = sv::platform::ParseRfc3339(sv::platform::UtcRfc3339(*t));
  if (!again) sv::fuzz::Broken("a written time does not parse");
  if (*again > *t || *t - *again >= seconds(1)) sv::fuzz::Broken("a time reads back different");
  return 0;
}
