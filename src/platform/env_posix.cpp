#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/env.hpp"

namespace sv::platform {
namespace {

std::atomic<int64_t> g_clock_offset_ns{0};

std::string Strftime(const char* fmt, const std::tm& tm) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

Result<std::string> HomeDir() {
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
    return std::unexpected(Error::System(std::string("getwd: ") + std::strerror(errno), errno));
  }
  return std::string(buf);
}

Result<std::string> Hostname() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    return std::unexpected(Error::System(std::string("hostname: ") + std::strerror(errno), errno));
  }
  return std::string(buf);
}

std::optional<std::string> Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

Clock::time_point Now() {
  return Clock::now() + std::chrono::nanoseconds(g_clock_offset_ns.load());
}

void SetClockOffsetForTesting(Clock::duration offset) {
  g_clock_offset_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(offset).count());
}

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
  std::time_t tt = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  return Strftime("%Y-%m-%dT%H:%M:%SZ", tm);
}

std::optional<Clock::time_point> ParseRfc3339(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  int y, mo, d, h, mi, s;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s,
                  &consumed) != 6 || consumed != 19) {
    return std::nullopt;
  }
  size_t i = 19;
  int64_t frac_ns = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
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
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset_min = (oh * 60 + om) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo),
                                  std::chrono::day(d)};
  if (!ymd.ok()) return std::nullopt;
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
            std::chrono::seconds(s) - std::chrono::minutes(offset_min);
  return std::chrono::time_point_cast<Clock::duration>(tp) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(frac_ns));
}

}  // namespace sv::platform
