/*
 * Checks the RFC 3339 parsing and formatting in platform/env: which texts are accepted and the
 * exact instants they give, how times beyond the clock's nanosecond range come out as its first or
 * last instant, which malformed texts are refused, and that whole-second UTC times format back to
 * the same text. Every expectation compares against times built with std::chrono calendar types,
 * so each case states its instant independently of the parser.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace sv::platform {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The clock counts nanoseconds in 64 bits: about 1677-09-21 to 2262-04-11.
// Inside that range a time is exact; outside it is the clock's first or
// last instant, so comparisons with now still come out right.
TEST(ParseRfc3339, AnyTimeWithinOrBeyondTheClocksRange) {
  // The clamped results expected for times before about 1677-09-21T00:12:44Z or after about
  // 2262-04-11T23:47:16Z.
  const auto min = Clock::time_point::min(), max = Clock::time_point::max();
  // Offsets are subtracted to reach UTC: 10:15:30.25+02:00 is 08:15:30.25Z, and 00:15:30-01:30 is
  // 01:45:30Z. Digits past the ninth are dropped, so .123456789123 gives 123456789ns.
  struct Case {
    std::string text;
    Clock::time_point want;
  } cases[] = {
      {"2025-06-01T10:15:30Z", sys_days(2025y / 6 / 1) + 10h + 15min + 30s},
      {"2025-06-01t10:15:30z", sys_days(2025y / 6 / 1) + 10h + 15min + 30s},
      {"2025-06-01T10:15:30.25+02:00", sys_days(2025y / 6 / 1) + 8h + 15min + 30s + 250ms},
      {"2025-06-01T00:15:30.123456789123-01:30",
       sys_days(2025y / 6 / 1) + 1h + 45min + 30s + 123456789ns},
      {"1970-01-01T00:00:00Z", Clock::time_point{}},
      {"2024-02-29T23:59:59Z", sys_days(2024y / 2 / 29) + 23h + 59min + 59s},
      {"2262-04-11T23:47:15Z", sys_days(2262y / 4 / 11) + 23h + 47min + 15s},
      {"1677-09-21T00:12:45Z", sys_days(1677y / 9 / 21) + 12min + 45s},
      {"2262-04-11T23:47:16Z", max},
      {"9999-12-31T23:59:59Z", max},
      {"9999-12-31T23:59:59.999999999-23:59", max},
      {"1677-09-21T00:12:44Z", min},
      {"1600-01-01T00:00:00Z", min},
      {"0000-01-01T00:00:00+23:59", min},
  };
  // ASSERT stops at the first text that fails to parse, so a later EXPECT_EQ never dereferences an
  // empty result.
  for (const auto& c : cases) {
    auto t = ParseRfc3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, c.want) << c.text;
  }
  // Clamping keeps order: the year 1600 is still in the past, and 9999 lands at max, which is more
  // than 200 years ahead of now.
  EXPECT_LT(*ParseRfc3339("1600-01-01T00:00:00Z"), Now());
  EXPECT_GT(*ParseRfc3339("9999-12-31T23:59:59Z"), Now() + 200 * 365 * 24h);
}

// Refused: a missing time or zone, a space separator, month 13 or 0, February 29 in 2025 (not a
// leap year), June 31, hour 24, minute or second 60, an empty fraction, offsets that lack two
// digits, a colon, or stay below 24:00, trailing text or space, and years that are not exactly
// four digits.
TEST(ParseRfc3339, RejectsWhatIsNotOne) {
  for (const char* text : {
           "", "2025-06-01", "2025-06-01 10:15:30Z", "2025-06-01T10:15:30", "2025-13-01T00:00:00Z",
           "2025-00-01T00:00:00Z", "2025-02-29T00:00:00Z", "2025-06-31T00:00:00Z",
           "2025-06-01T24:00:00Z", "2025-06-01T10:60:00Z", "2025-06-01T10:15:60Z",
           "2025-06-01T10:15:30.Z", "2025-06-01T10:15:30+2:00", "2025-06-01T10:15:30+02:60",
           "2025-06-01T10:15:30+24:00", "2025-06-01T10:15:30+0200", "2025-06-01T10:15:30Zjunk",
           "2025-06-01T10:15:30+02:00 ", "+025-06-01T10:15:30Z", " 025-06-01T10:15:30Z",
           "20250-06-01T10:15:30Z", "2025-6-01T10:15:30Z", "2025-06-01T1:15:30Z",
       }) {
    EXPECT_FALSE(ParseRfc3339(text)) << text;
  }
}

// Whole seconds in Z form, including both ends of the exact range, so the formatted text must
// match the input character for character.
TEST(UtcRfc3339, RoundTripsWholeSeconds) {
  for (const char* text : {"2025-06-01T10:15:30Z", "1970-01-01T00:00:00Z", "2262-04-11T23:47:15Z",
                           "1677-09-21T00:12:45Z"}) {
    EXPECT_EQ(UtcRfc3339(*ParseRfc3339(text)), text);
  }
}

}  // namespace
}  // namespace sv::platform
