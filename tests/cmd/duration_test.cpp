/*
 * Checks the parsing of duration texts into nanoseconds, with units from ns to h, fractions, a
 * leading sign, joined parts and the micro sign, along with the exact error texts for bad input.
 * Also checks that durations print rounded to the minute and byte sizes in steps of 1024.
 */
#include "cmd/cli/duration.hpp"

#include <gtest/gtest.h>

#include "cmd/secrets/info.hpp"

namespace sv::cmd {
namespace {

using namespace std::chrono;

TEST(Duration, ParsesTheUnitsUsersType) {
  struct Case {
    std::string text;
    nanoseconds want;
  } cases[] = {
      {"8h", hours(8)},
      {"4h30m", hours(4) + minutes(30)},
      {"1.5h", minutes(90)},
      {"90m", minutes(90)},
      {".5m", seconds(30)},
      {"1h0.5m", hours(1) + seconds(30)},
      {"+2m", minutes(2)},
      {"-1h", -hours(1)},
      {"0", nanoseconds(0)},
      {"1s500ms", milliseconds(1500)},
      {"3us", microseconds(3)},
      {"3\xC2\xB5s", microseconds(3)},
      {"7ns", nanoseconds(7)},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Text();
    EXPECT_EQ(*d, c.want) << c.text;
  }
}

TEST(Duration, RejectsWithTheReason) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"eight hours", "time: invalid duration \"eight hours\""},
      {"5", "time: missing unit in duration \"5\""},
      {"5x", "time: unknown unit \"x\" in duration \"5x\""},
      {"1h-2m", "time: unknown unit \"h-\" in duration \"1h-2m\""},
      {".h", "time: invalid duration \".h\""},
      {"99999999999h", "time: invalid duration \"99999999999h\""},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().Text(), c.error);
  }
}

TEST(Duration, FormatsRoundedToTheMinute) {
  // 59m30s rounds up to 60 minutes and prints as 1h; 29s rounds down to 0m while 30s rounds up to
  // 1m, so a half minute goes up.
  EXPECT_EQ(fmtDuration(minutes(59) + seconds(30)), "1h");
  EXPECT_EQ(fmtDuration(seconds(29)), "0m");
  EXPECT_EQ(fmtDuration(seconds(30)), "1m");
  EXPECT_EQ(fmtDuration(minutes(61)), "1h 1m");
  EXPECT_EQ(fmtDuration(hours(8)), "8h");
  EXPECT_EQ(fmtDuration(hours(8) - seconds(31)), "7h 59m");
  EXPECT_EQ(fmtDuration(minutes(45)), "45m");
}

TEST(Sizes, FormatsBytes) {
  EXPECT_EQ(fmtSize(0), "0 B");
  EXPECT_EQ(fmtSize(1023), "1023 B");
  // 1024 is the first size shown in KB, with one decimal; 1048575 still prints as 1024.0 KB, and
  // MB starts at 1048576.
  EXPECT_EQ(fmtSize(1024), "1.0 KB");
  EXPECT_EQ(fmtSize(1536), "1.5 KB");
  EXPECT_EQ(fmtSize(1048575), "1024.0 KB");
  EXPECT_EQ(fmtSize(1048576), "1.0 MB");
}

}  // namespace
}  // namespace sv::cmd
