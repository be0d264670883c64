#include "cmd/scan/report.hpp"

#include <algorithm>
#include <map>

#include "platform/terminal.hpp"
#include "scan/stored_values.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace sv::cmd {

std::string redact(std::string_view secret) {
  std::string_view s = utf8::TrimSpace(secret);
  std::string out;  // the first six characters
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++chars) {
    utf8::Rune r = utf8::Decode(s, i);
    if (chars < 6) utf8::Append(out, r.value);  // an invalid byte stands as U+FFFD
    i += r.width;
  }
  if (chars <= 6) return std::string(chars, '*');
  out.append(std::min<size_t>(chars - 6, 20), '*');
  out += "\u2026";
  return out;
}

std::string shownSecret(const scan::FileFinding& finding) {
  // A stored value's first characters would be a real part of a real
  // secret, so nothing of it is shown, not even its length.
  if (finding.rule_id.starts_with(scan::kStoredValuePrefix)) return "********";
  return redact(finding.text);
}

Level levelOf(double confidence) {
  return confidence >= 0.9 ? Level::kHigh : confidence >= 0.7 ? Level::kMedium : Level::kLow;
}

std::string severityName(double confidence) {
  switch (levelOf(confidence)) {
    case Level::kHigh: return "HIGH";
    case Level::kMedium: return "MEDIUM";
    case Level::kLow: break;
  }
  return "LOW";
}

namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kGrey = "\x1b[90m";
constexpr const char* kReset = "\x1b[0m";

// Paths and secrets come from the scanned tree: shown escaped, so that a
// file name cannot move the cursor, recolour the terminal or break a
// report line.
std::string shown(std::string_view text) { return TerminalSafe(text, ShowControls::Escaped); }

// "PATH @ 1a2b3c4 (2024-05-01, AUTHOR)" for a committed version, "PATH
// (not committed)" for a file only in the working tree.
std::string historyHeading(const std::string& path, const scan::FileFinding& f) {
  if (!f.origin) return path + " (not committed)";
  return path + " @ " + f.origin->commit.substr(0, 7) + " (" + f.origin->date.substr(0, 10) + ", " +
         shown(f.origin->author) + ")";
}

std::string_view commitOf(const scan::FileFinding& f) { return f.origin ? f.origin->commit : ""; }

std::string historyCounts(const scan::HistoryCounts& h) {
  return std::to_string(h.files) + " file(s), " + std::to_string(h.versions) + " file version(s) in " +
         std::to_string(h.commits) + " commit(s) scanned";
}

}  // namespace

std::string renderOutput(const std::vector<scan::FileFinding>& findings, int files_scanned, bool color,
                         const scan::HistoryCounts* history) {
  auto in = [color](const char* seq, const std::string& text) {
    return color ? seq + text + kReset : text;
  };
  std::string out = in(kBold, "sv scan") + "\n" + RuleLine(60) + "\n\n";
  if (findings.empty()) {
    out += in(kGreen, "\u2713 No findings \u2014 ");
    out += history ? historyCounts(*history) + ".\n" : std::to_string(files_scanned) + " file(s) scanned.\n";
    return out;
  }
  out.reserve(findings.size() * 128);  // about a line's length each, grown once
  // Appends a piece in a colour, with no copy of it.
  auto add = [&](const char* seq, std::string_view text) {
    if (color) out += seq;
    out += text;
    if (color) out += kReset;
  };
  std::map<std::string_view, std::vector<const scan::FileFinding*>> by_file;
  for (const scan::FileFinding& f : findings) by_file[f.file].push_back(&f);
  size_t groups = 0;
  for (const auto& [file, list] : by_file) {
    const std::string path = shown(file);
    for (size_t k = 0; k < list.size(); ++k) {
      const scan::FileFinding* f = list[k];
      // A history scan starts a new heading where the commit changes.
      const bool heading = k == 0 || (history != nullptr && commitOf(*list[k - 1]) != commitOf(*f));
      if (heading) {
        if (k > 0) out += "\n";
        add(kBold, in(kCyan, history ? historyHeading(path, *f) : path));
        out += "\n";
        ++groups;
      }
      out += "  ";
      switch (levelOf(f->confidence)) {
        case Level::kHigh: add(kRed, "HIGH"); break;
        case Level::kMedium: add(kYellow, " MED"); break;
        case Level::kLow: add(kGrey, " LOW"); break;
      }
      out += "  ";
      add(kGrey, path);
      out += ":" + std::to_string(f->line) + ":" + std::to_string(f->col) + "  ";
      add(kBold, shown(f->rule_id.empty() ? f->find_type : f->rule_id));
      out += " ";
      add(kGrey, shown(shownSecret(*f)));
      // A secret gone from HEAD is still in every clone.
      if (f->origin && !f->origin->in_head) add(kYellow, "  (only in history: revoke it)");
      out += "\n";
    }
    out += "\n";
  }
  out += RuleLine(60) + "\n";
  std::string scanned = "(";
  scanned += history ? historyCounts(*history) + ")" : std::to_string(files_scanned) + " files scanned)";
  out += in(kRed, std::to_string(findings.size()) + " finding(s)") + " across " +
         std::to_string(history ? groups : by_file.size()) + " file(s)  " + in(kGrey, scanned) + "\n";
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
