#include "cmd/scan_tree.hpp"

#include "platform/walk.hpp"

namespace sv::cmd {

bool scanBytes(const detector::Scanner& scanner, const std::string& path, std::string bytes,
               ScanState& state) {
  if (!looksLikeText(bytes)) return false;
  std::string text = blankNoscanLines(std::move(bytes));
  std::vector<detector::Finding> found = scanner.FindWithWhitelist(text, {});
  ++state.files_scanned;
  PositionCounter positions(text);
  for (detector::Finding& f : found) {
    auto [line, col] = positions.At(f.start);
    state.findings.push_back(FileFinding{path, line, col, f.type, f.rule_id, std::move(f.text),
                                         f.confidence});
  }
  return true;
}

void scanPath(const detector::Scanner& scanner, const std::string& root, ScanState& state) {
  using platform::WalkEntry;
  using platform::WalkStep;
  platform::WalkTree(root, [&](const WalkEntry& entry, const Error* error) {
    if (error != nullptr) return WalkStep::Continue;  // gone or unreadable: pass over
    if (entry.kind == WalkEntry::Kind::Directory) {
      if (entry.name != "." && entry.name.starts_with(".")) return WalkStep::SkipDirectory;
      return WalkStep::Continue;
    }
    auto size = platform::EntrySize(entry.path);
    if (!size || *size > kMaxScanFileBytes) return WalkStep::Continue;
    // Links are read through to a regular file under the same limit;
    // FIFOs, devices and sockets are never opened for reading.
    auto bytes = platform::ReadRegularFile(entry.path, kMaxScanFileBytes);
    if (!bytes) return WalkStep::Continue;
    scanBytes(scanner, entry.path, std::move(*bytes), state);
    return WalkStep::Continue;
  });
}

}  // namespace sv::cmd
