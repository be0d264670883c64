// run --mask's filter: what goes out is the same however the program's
// output is cut into reads, and no stored value survives whole or in part
// when it came whole.
#include "cmd/inject/output_mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::cmd {
namespace {

std::string through(const scan::LiteralSet& values, const std::vector<std::string>& reads) {
  OutputMask mask(values);
  std::string out;
  for (const std::string& r : reads) mask.Pass(r, out);
  mask.Release(out);
  return out;
}

TEST(OutputMask, EverySplitOfTheStreamGivesTheSameOutput) {
  const std::vector<std::string_view> stored = {"s3cr3t-token-1", "12345678", "5678abcd",
                                                "password-long-enough", "password-long"};
  scan::LiteralSet values(stored);
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"token=s3cr3t-token-1\n", "token=<concealed by sv>\n"},
      {"\x1b[31ms3cr3t-token-1\x1b[0m", "\x1b[31m<concealed by sv>\x1b[0m"},  // colour codes around it
      {"1234567812345678", "<concealed by sv><concealed by sv>"},
      {"12345678abcd!", "<concealed by sv>!"},  // overlapping values as one stretch
      {"password-long-enough.", "<concealed by sv>."},  // the longer value wins whole
      {"password-long.", "<concealed by sv>."},
      {"s3cr3t-token", "s3cr3t-token"},  // a beginning only, at the end
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(through(values, {c.in}), c.out) << c.in;
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      for (size_t cut2 = cut; cut2 <= c.in.size(); ++cut2) {
        ASSERT_EQ(through(values, {c.in.substr(0, cut), c.in.substr(cut, cut2 - cut), c.in.substr(cut2)}), c.out)
            << c.in << " cut at " << cut << " and " << cut2;
      }
    }
  }
}

TEST(OutputMask, HoldsOnlyWhatCouldBeginAValue) {
  scan::LiteralSet values(std::vector<std::string_view>{"s3cr3t-token-1"});
  OutputMask mask(values);
  auto pass = [&](std::string_view bytes) {
    std::string out;
    mask.Pass(bytes, out);
    return out;
  };
  EXPECT_EQ(pass("log line\nvalue s3cr"), "log line\nvalue ");
  EXPECT_TRUE(mask.Holding());
  EXPECT_EQ(pass("3t-token-1 done\n"), "<concealed by sv> done\n");
  EXPECT_FALSE(mask.Holding());
  EXPECT_EQ(pass("s3cr3t"), "");
  std::string released;
  mask.Release(released);
  EXPECT_EQ(released, "s3cr3t");  // silence: the beginning goes out as it is
  EXPECT_EQ(pass("-token-1"), "-token-1");
}

}  // namespace
}  // namespace sv::cmd
