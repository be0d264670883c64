/*
 * Turns scan findings into the human-readable report. Findings are grouped by file, and each line
 * carries a severity, the position, a label and the redacted secret. Any text from the scanned
 * tree passes through shown() before it is printed. Colour is added only by the in() wrapper when
 * asked, and stripANSI takes such sequences out again. A secret is redacted first and escaped
 * second, so the escaping only ever sees the masked form.
 */
#include "cmd/scan_report.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/terminal.hpp"
#include "util/utf8.hpp"

namespace sv::cmd {

// Characters are counted after the spaces are trimmed, so the six kept and the asterisks are in
// characters, not bytes. A 10-character secret gives its first 6, four asterisks and the ellipsis;
// 30 characters give 6, then the cap of 20 asterisks; 5 characters give five asterisks and nothing
// of the secret.
std::string redact(std::string_view secret) {
  std::string_view s = utf8::TrimSpace(secret);
  std::vector<char32_t> chars;
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    chars.push_back(r.value);  // an invalid byte stands as U+FFFD
    i += r.width;
  }
  if (chars.size() <= 6) return std::string(chars.size(), '*');
  std::string out;
  for (size_t k = 0; k < 6; ++k) utf8::Append(out, chars[k]);
  out.append(std::min<size_t>(chars.size() - 6, 20), '*');
  out += "\u2026";
  return out;
}

namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kGrey = "\x1b[90m";
constexpr const char* kReset = "\x1b[0m";

// Paths and secrets come from the scanned tree: control characters in them
// (C1 ones too, which some terminals obey like ESC sequences) and bytes that
// are not UTF-8 are shown escaped, so that a file name cannot move the
// cursor, recolour the terminal or break a report line.
std::string shown(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escaped = [&](std::string_view prefix, uint32_t c) {
    out += prefix;
    out += kHex[(c >> 4) & 15];
    out += kHex[c & 15];
  };
  // The control tests look at the first byte, while the C1 test looks at the decoded value, since
  // U+0080 to U+009F take two bytes in UTF-8. Each escape prints only the low 8 bits, which hold
  // the whole value in both cases. For example, a lone invalid byte 0xff is shown as \xff.
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    utf8::Rune r = utf8::Decode(text, i);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f || !r.valid) {
      escaped("\\x", c);
    } else if (r.value >= 0x80 && r.value < 0xa0) {
      escaped("\\u00", r.value);
    } else {
      out.append(text.substr(i, r.width));
    }
    i += r.width;
  }
  return out;
}

std::string rule60() {
  std::string out;
  for (int i = 0; i < 60; ++i) out += "\u2500";
  return out;
}

}  // namespace

std::string renderOutput(const std::vector<scan::FileFinding>& findings, int files_scanned, bool color) {
  auto in = [color](const char* seq, const std::string& text) {
    return color ? seq + text + kReset : text;
  };
  std::string out = in(kBold, "sv scan") + "\n" + rule60() + "\n\n";
  if (findings.empty()) {
    out += in(kGreen, "\u2713 No findings \u2014 ");
    out += std::to_string(files_scanned) + " file(s) scanned.\n";
    return out;
  }
  // A std::map keeps the paths in byte order and groups by exact path, while each file's list
  // keeps the input order. It holds pointers into findings, which is not changed while they are
  // used.
  std::map<std::string, std::vector<const scan::FileFinding*>> by_file;
  for (const scan::FileFinding& f : findings) by_file[f.file].push_back(&f);
  for (const auto& [file, list] : by_file) {
    std::string path = shown(file);
    out += in(kBold, in(kCyan, path)) + "\n";
    for (const scan::FileFinding* f : list) {
      // For example, 0.95 is HIGH, 0.8 is MED and anything under 0.7 is LOW; the padding keeps the
      // three words the same width.
      std::string severity = f->confidence >= 0.9   ? in(kRed, "HIGH")
                             : f->confidence >= 0.7 ? in(kYellow, " MED")
                                                    : in(kGrey, " LOW");
      const std::string& label = f->rule_id.empty() ? f->find_type : f->rule_id;
      out += "  " + severity + "  " + in(kGrey, path) + ":" + std::to_string(f->line) + ":" +
             std::to_string(f->col) + "  " + in(kBold, shown(label)) + " " +
             in(kGrey, shown(redact(f->text))) + "\n";
    }
    out += "\n";
  }
  out += rule60() + "\n";
  std::string scanned = "(";
  scanned += std::to_string(files_scanned) + " files scanned)";
  out += in(kRed, std::to_string(findings.size()) + " finding(s)") + " across " +
         std::to_string(by_file.size()) + " file(s)  " + in(kGrey, scanned) + "\n";
  return out;
}

std::string stripANSI(std::string_view report) {
  std::string out;
  out.reserve(report.size());
  for (size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\x1b' && i + 1 < report.size() && report[i + 1] == '[') {
      size_t m = report.find('m', i + 2);
      if (m == std::string_view::npos) break;
      i = m;
      continue;
    }
    out += report[i];
  }
  return out;
}

bool stdoutIsTerminal() { return platform::IsStdoutTerminal(); }

}  // namespace sv::cmd
