// RFC 3339 times as session files and sync answers hold them. A time in the
// range the program writes (from 1970 on, as far as the clock goes) is
// written again in UTC and reads back as the same instant, less its
// fraction of a second.
#include <chrono>

#include "fuzz/fuzz_input.hpp"
#include "platform/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono;
  auto t = sv::platform::ParseRfc3339(sv::fuzz::Text(data, size));
  if (!t) return 0;
  // Compared in seconds: the clock's own unit cannot hold year 10000.
  const sys_seconds first = sys_days{year(1970) / January / 1}, end = sys_days{year(10000) / January / 1};
  const sys_seconds whole = floor<seconds>(*t);
  if (whole < first || whole >= end) return 0;
  auto again = sv::platform::ParseRfc3339(sv::platform::UtcRfc3339(*t));
  if (!again) sv::fuzz::Broken("a written time does not parse");
  if (*again > *t || *t - *again >= seconds(1)) sv::fuzz::Broken("a time reads back different");
  return 0;
}
