#include "cmd/output_mask.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace sv::cmd {

std::string OutputMask::Pass(std::string_view bytes) {
  held_.Append(bytes);
  return take(false);
}

std::string OutputMask::Release() { return take(true); }

std::string OutputMask::take(bool final) {
  std::string_view text = held_.View();
  scan::LiteralSet::Found found = values_.Find(text);
  // Overlapping values are concealed as one stretch, so that no part of
  // either shows between two markers.
  std::vector<std::pair<size_t, size_t>> spans;
  std::ranges::sort(found.matches, {}, [](const auto& m) { return m.start; });
  for (const auto& m : found.matches) {
    if (!spans.empty() && m.start < spans.back().second) {
      spans.back().second = std::max(spans.back().second, m.end);
    } else {
      spans.emplace_back(m.start, m.end);
    }
  }
  size_t cut = final ? text.size() : found.tail_start;
  // A value that reaches into the held end waits with it: the next bytes
  // may make it part of a longer one.
  for (const auto& [start, end] : spans) {
    if (start < cut && end > cut) cut = start;
  }
  std::string out;
  out.reserve(cut);
  size_t at = 0;
  for (const auto& [start, end] : spans) {
    if (start >= cut) break;
    out.append(text.substr(at, start - at));
    out.append(kConcealed);
    at = end;
  }
  out.append(text.substr(at, cut - at));
  Secret rest(text.substr(cut));
  held_ = std::move(rest);
  return out;
}

}  // namespace sv::cmd
