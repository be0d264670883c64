/*
 * Parses .env-style text line by line through LineReader, which yields each line without its
 * ending and stops at a line of 64 KiB or more. Each KEY=value line is trimmed, loses any export
 * prefix, an inline comment and one pair of matching quotes, and is stored in a DotEnv that keeps
 * first-appearance order. A value ending in an opening brace collects lines until the braces
 * balance. A flat block is expanded into its inner keys; any other block is stored as one text
 * value under the outer key.
 */
#include "cmd/dotenv.hpp"

#include <algorithm>

#include "util/text.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

constexpr size_t kMaxLine = 64 * 1024;

// Both quotes alike, at least two characters: drop them. Nothing inside is
// interpreted.
std::string unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return std::string(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

// Net braces on a line: "a = { b = {" gives 2 and "}" gives -1. Braces inside quotes are counted
// too.
int depthChange(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '{')) -
         static_cast<int>(std::count(s.begin(), s.end(), '}'));
}

// The brace must stand alone or follow a space or tab, so "map {" opens a block but "a{" does not.
bool opensBlock(std::string_view value) {
  return value == "{" || value.ends_with(" {") || value.ends_with("\t{");
}

// Lines end at a line feed; a carriage return before it is dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // False at the end of the text or at a line too long to be read.
  bool Next(std::string& line) {
    // Once too_long_ is set the reader stops for good, so Err keeps reporting the line that
    // failed.
    if (pos_ >= text_.size() || too_long_) return false;
    size_t end = text_.find('\n', pos_);
    // A last line without a line feed is still returned; pos_ then moves past the end, so the next
    // call returns false.
    if (end == std::string_view::npos) end = text_.size();
    std::string_view raw = text_.substr(pos_, end - pos_);
    // number_ is counted before the length check, so Err reports the long line's own 1-based
    // number.
    ++number_;
    if (raw.size() >= kMaxLine) {
      too_long_ = true;
      return false;
    }
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    line.assign(raw);
    pos_ = end + 1;
    return true;
  }
  Status Err() const {
    if (too_long_) return Fail("line " + std::to_string(number_) + " is 64 KiB or longer");
    return {};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t number_ = 0;
  bool too_long_ = false;
};

}  // namespace

void DotEnv::Put(const std::string& key, const std::string& value) {
  // try_emplace inserts only a new key, with the index its entry is about to take. For a
  // duplicate, the stored value is overwritten and the key keeps its first position.
  auto [at, added] = index_.try_emplace(key, entries_.size());
  if (added) {
    entries_.emplace_back(key, value);
  } else {
    entries_[at->second].second = value;
  }
}

std::string stripInlineComment(std::string_view value) {
  if (value.empty()) return "";
  if (value.front() == '"' || value.front() == '\'') {
    size_t close = value.find(value.front(), 1);
    // An unclosed quote keeps the whole value, comment markers included.
    if (close == std::string_view::npos) return std::string(value);
    return std::string(value.substr(0, close + 1));
  }
  size_t cut = std::min(value.find('#'), value.find("/*"));
  for (size_t at = value.find("//"); at != std::string_view::npos; at = value.find("//", at + 1)) {
    if (at == 0 || value[at - 1] == ' ' || value[at - 1] == '\t') {
      cut = std::min(cut, at);
      break;
    }
  }
  return TrimSpace(value.substr(0, cut));
}

std::pair<DotEnv, bool> parseFlatTFMap(const std::vector<std::string>& lines) {
  DotEnv map;
  for (const std::string& raw : lines) {
    std::string line = TrimSpace(raw);
    // Closing-brace lines are skipped, so the block's own final "}" line does not fail the parse.
    if (line.empty() || line == "}" || line.starts_with('#') || line.starts_with("//")) continue;
    size_t eq = line.find('=');
    // A nested block or a line without "=" rejects the whole block, and the caller then stores the
    // block as text.
    if (line.ends_with('{') || eq == std::string::npos) return {DotEnv{}, false};
    std::string key = unquote(TrimSpace(std::string_view(line).substr(0, eq)));
    std::replace(key.begin(), key.end(), '-', '_');
    if (!vault::ValidateName(key)) return {DotEnv{}, false};
    map.Put(key, unquote(stripInlineComment(TrimSpace(std::string_view(line).substr(eq + 1)))));
  }
  return {std::move(map), true};
}

Result<DotEnv> parseDotEnv(std::string_view text) {
  DotEnv result;
  LineReader reader(text);
  std::string raw;
  while (reader.Next(raw)) {
    std::string line = TrimSpace(raw);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("export ")) line = TrimSpace(std::string_view(line).substr(7));
    size_t eq = line.find('=');
    // Lines without "=" are ignored rather than reported.
    if (eq == std::string::npos) continue;
    std::string key = unquote(TrimSpace(std::string_view(line).substr(0, eq)));
    std::string value = TrimSpace(std::string_view(line).substr(eq + 1));

    if (opensBlock(value)) {
      std::vector<std::string> block;
      // Reads on until the depth returns to zero or the text ends; the closing-brace line is
      // collected too.
      for (int depth = depthChange(value); depth > 0 && reader.Next(raw);) {
        block.push_back(raw);
        depth += depthChange(raw);
      }
      // A flat block's inner keys go straight into the result, and the outer key itself is not
      // stored.
      if (auto [map, ok] = parseFlatTFMap(block); ok) {
        for (const auto& [k, v] : map.Entries()) result.Put(k, v);
      } else if (!key.empty()) {
        std::string joined = "{\n";
        for (size_t i = 0; i < block.size(); ++i) joined += (i ? "\n" : "") + block[i];
        result.Put(key, joined);
      }
      continue;
    }
    if (!key.empty()) result.Put(key, unquote(stripInlineComment(value)));
  }
  SV_TRY(reader.Err());
  return result;
}

}  // namespace sv::cmd
