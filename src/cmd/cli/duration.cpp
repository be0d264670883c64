/*
 * Parses durations typed as signed number-and-unit pairs into nanoseconds, and formats a duration
 * back as hours and minutes, rounded to the minute.
 */
#include "cmd/cli/duration.hpp"

#include <cstdint>
#include <limits>

#include "util/text.hpp"

namespace sv::cmd {
namespace {

struct Unit {
  const char* name;
  int64_t ns;
};
// A unit is matched whole against these names, so "hm" is unknown rather than hours then minutes.
constexpr Unit kUnits[] = {
    {"ns", 1},           {"us", 1000},          {"\xC2\xB5s", 1000}, {"\xCE\xBCs", 1000},
    {"ms", 1000000},     {"s", 1000000000},     {"m", 60000000000},  {"h", 3600000000000},
};

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(const std::string& text) {
  auto invalid = [&] { return Fail("time: invalid duration " + Quote(text)); };
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Only a bare zero, signed or not, may omit the unit; "5" alone fails.
  if (text.substr(i) == "0") return std::chrono::nanoseconds(0);
  if (i == text.size()) return invalid();
  // Accumulate in long double: fractions of hours need more than integers,
  // and the range check below catches overflow.
  long double total = 0;
  while (i < text.size()) {
    size_t start = i;
    long double value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    bool whole = i > start;
    long double scale = 1;
    bool frac = false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      size_t fstart = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        scale /= 10;
        value += (text[i++] - '0') * scale;
      }
      frac = i > fstart;
    }
    // Digits on either side of the point are enough: ".5h" and "5.h" pass.
    if (!whole && !frac) return invalid();
    size_t ustart = i;
    while (i < text.size() && text[i] != '.' && !(text[i] >= '0' && text[i] <= '9')) ++i;
    std::string unit = text.substr(ustart, i - ustart);
    if (unit.empty()) return Fail("time: missing unit in duration " + Quote(text));
    const Unit* found = nullptr;
    for (const Unit& u : kUnits) {
      if (unit == u.name) found = &u;
    }
    if (!found) return Fail("time: unknown unit " + Quote(unit) + " in duration " + Quote(text));
    // For "1.5h", 1.5 × 3600000000000 = 5400000000000 ns is added to the total.
    total += value * found->ns;
    // Checked after each part, so the text is rejected as soon as the running total exceeds the
    // int64 range.
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return invalid();
  }
  // Fractions of a nanosecond are cut off: "1.5ns" gives 1.
  auto ns = static_cast<int64_t>(total);
  return std::chrono::nanoseconds(negative ? -ns : ns);
}

std::string fmtDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // Halves round away from zero.
  int64_t ns = d.count();
  int64_t minute = duration_cast<nanoseconds>(minutes(1)).count();
  // Rounds the magnitude and then restores the sign: 7h59m30s is 479.5 minutes, which rounds to
  // 480 and is shown as "8h".
  int64_t mins = ns >= 0 ? (ns + minute / 2) / minute : -((-ns + minute / 2) / minute);
  int64_t h = mins / 60, m = mins % 60;
  if (h > 0 && m > 0) return std::to_string(h) + "h " + std::to_string(m) + "m";
  if (h > 0) return std::to_string(h) + "h";
  return std::to_string(m) + "m";
}

}  // namespace sv::cmd
