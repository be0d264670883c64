/*
 * Wraps POSIX calls for the home and working directories, the host name, environment variables and
 * the clock, and formats and parses time stamps. Every format goes through Strftime; local times
 * come from localtime_r and UTC from gmtime_r, so concurrent calls share no static tm.
 * ParseRfc3339 checks each fixed-width field, then builds seconds since the epoch with the offset
 * taken off, saturating where the clock cannot hold the time.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/env.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform {
namespace {

// Every format here fits in 64 bytes; strftime returns 0 when the text does not fit, which gives
// an empty string.
std::string Strftime(const char* fmt, const std::tm& tm) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

Result<std::string> HomeDir() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return std::string(result->pw_dir);
  }
  return Fail("$HOME is not defined");
}

Result<std::string> WorkingDir() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    // getcwd fails with ERANGE for a path longer than the 4096-byte buffer.
    return std::unexpected(posix::SysError("getwd", errno));
  }
  return std::string(buf);
}

Result<std::string> Hostname() {
  char buf[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is cut
  // short.
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    return std::unexpected(posix::SysError("hostname", errno));
  }
  return std::string(buf);
}

std::optional<std::string> Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

Clock::time_point Now() { return Clock::now(); }

std::string LocalClockTime(Clock::time_point t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return Strftime("%H:%M:%S", tm);
}

std::string LocalFileStamp(Clock::time_point t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return Strftime("%Y-%m-%dT%H-%M-%S", tm);
}

std::string UtcRfc3339(Clock::time_point t) {
  // floor, unlike truncation, rounds times before the epoch down too: -0.5 s becomes -1 s.
  std::time_t tt = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  return Strftime("%Y-%m-%dT%H:%M:%SZ", tm);
}

std::optional<Clock::time_point> ParseRfc3339(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM), every field of fixed width.
  auto digits = [&](size_t at, size_t width) -> std::optional<int> {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto is = [&](size_t at, const char* set) {
    // The NUL check is needed because strchr also finds the set's own terminator.
    return at < text.size() && text[at] != '\0' && std::strchr(set, text[at]) != nullptr;
  };
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
       mi = digits(14, 2), s = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !is(4, "-") || !is(7, "-") || !is(10, "Tt") ||
      !is(13, ":") || !is(16, ":")) {
    return std::nullopt;
  }
  size_t i = 19;
  int64_t frac_ns = 0;
  if (is(i, ".")) {
    ++i;
    // The first fraction digit counts 100000000 ns: ".25" gives 200000000 + 50000000 = 250000000.
    // Past the ninth digit scale is 0, so further digits add nothing.
    int64_t scale = 100000000;
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      frac_ns += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset_min = 0;
  if (is(i, "Zz")) {
    ++i;
  } else if (is(i, "+-") && is(i + 3, ":")) {
    auto oh = digits(i + 1, 2), om = digits(i + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "+05:30" gives 330 and "-05:30" gives -330; subtracting it below turns 10:00+02:00 into
    // 08:00 UTC.
    offset_min = (*oh * 60 + *om) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Any character after the offset rejects the text.
  if (i != text.size()) return std::nullopt;
  // A leap second (60) is rejected.
  if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(*mo),
                                  std::chrono::day(*d)};
  // ok() rejects dates such as February 30, month 13 or day 0.
  if (!ymd.ok()) return std::nullopt;
  // Seconds since the epoch fit easily for years 0000 to 9999; the clock's
  // nanoseconds hold only about 1678 to 2262. Times beyond that saturate, so
  // an ancient expiry stays in the past and a distant one in the future.
  const int64_t secs = int64_t{std::chrono::sys_days(ymd).time_since_epoch().count()} * 86400 +
                       int64_t{*h} * 3600 + int64_t{*mi} * 60 + *s - int64_t{offset_min} * 60;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  constexpr int64_t kMaxSecs = duration_cast<seconds>(Clock::duration::max()).count();
  constexpr int64_t kMinSecs = duration_cast<seconds>(Clock::duration::min()).count();
  // The bounds are in whole seconds of the clock's own duration, so the conversion below cannot
  // overflow.
  if (secs >= kMaxSecs) return Clock::time_point::max();
  if (secs <= kMinSecs) return Clock::time_point::min();
  return Clock::time_point(duration_cast<Clock::duration>(seconds(secs)) +
                           duration_cast<Clock::duration>(std::chrono::nanoseconds(frac_ns)));
}

}  // namespace sv::platform
