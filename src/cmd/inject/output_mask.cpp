#include "cmd/inject/output_mask.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace sv::cmd {

void OutputMask::Pass(std::string_view bytes, std::string& out) {
  held_.Append(bytes);
  take(false, out);
}

void OutputMask::Release(std::string& out) { take(true, out); }

void OutputMask::take(bool final, std::string& out) {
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
  size_t at = 0;
  for (const auto& [start, end] : spans) {
    if (start >= cut) break;
    out.append(text.substr(at, start - at));
    out.append(kConcealed);
    at = end;
  }
  out.append(text.substr(at, cut - at));
  // The rest moves to the front of the same room, which is wiped when
  // the filter goes.
  size_t rest = text.size() - cut;
  std::memmove(held_.data(), held_.data() + cut, rest);
  held_.Resize(rest);
}

}  // namespace sv::cmd
