#include "scan/file_scan.hpp"

#include "scan/content.hpp"
#include "scan/position.hpp"
#include "util/utf8.hpp"

namespace sv::scan {

void ScanText(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
              std::string& text, Results& out) {
  // Valid UTF-8 is text, and the detector need not check it again.
  const bool utf8 = utf8::Valid(text);
  if (!utf8 && !LooksLikeText(text)) return;
  // Blanked lines stay valid UTF-8: whole lines become spaces.
  text = BlankNoscanLines(std::move(text));  // in place: the same storage comes back
  using Text = detector::Scanner::Text;
  std::vector<detector::Finding> found =
      scanner.FindWithWhitelist(text, {}, utf8 ? Text::ValidUtf8 : Text::Unchecked);
  if (extra != nullptr) found = MergeByStart(std::move(found), extra->Find(text));
  ++out.files_scanned;
  if (found.empty()) return;
  PositionCounter positions(text);
  for (detector::Finding& f : found) {
    auto [line, col] = positions.At(f.start);
    out.findings.push_back(FileFinding{path, line, col, f.type, f.rule_id, std::move(f.text), f.confidence});
  }
}

}  // namespace sv::scan
