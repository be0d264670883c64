#include "cmd/inject/dotenv.hpp"

#include <algorithm>
#include <optional>

#include "util/text.hpp"
#include "util/utf8.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

// Both quotes alike, at least two characters: drop them. Nothing inside is
// interpreted.
std::string unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return std::string(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

int depthChange(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '{')) -
         static_cast<int>(std::count(s.begin(), s.end(), '}'));
}

bool opensBlock(std::string_view value) {
  return value == "{" || value.ends_with(" {") || value.ends_with("\t{");
}

bool isNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// "KEY=" or "export KEY =" at the start of a line: where reading picks up
// again after a quote that never closed.
bool startsEntry(std::string_view line) {
  line = utf8::TrimSpace(line);
  if (line.starts_with("export ")) line = utf8::TrimSpace(line.substr(7));
  size_t n = 0;
  while (n < line.size() && isNameByte(line[n])) ++n;
  if (n == 0) return false;
  line = utf8::TrimSpace(line.substr(n));
  return line.starts_with('=');
}

// The lines of the text, each as a view into it. A line ends at a line feed;
// a carriage return before it is dropped.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  // Goes on after the line that holds offset.
  void SkipPast(size_t offset) {
    while (pos_ <= offset && pos_ < text_.size()) {
      std::string_view ignored;
      Next(ignored);
    }
  }
  size_t Number() const { return number_; }
  size_t Offset(std::string_view inside) const { return static_cast<size_t>(inside.data() - text_.data()); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

struct Quoted {
  std::string value;
  size_t close = 0;     // offset of the closing quote
  bool too_large = false;
};

// The quoted value whose opening quote stands at text[open], or nothing when
// no closing quote follows. Reading stops copying at the value limit but
// still finds the close, so the lines after it are read as usual.
class QuoteReader {
 public:
  explicit QuoteReader(std::string_view text) : text_(text) {}

  std::optional<Quoted> Read(size_t open) {
    const char quote = text_[open];
    size_t& unclosed_from = quote == '"' ? no_double_after_ : no_single_after_;
    // A search that ran to the end from an earlier quote finds nothing from
    // a later one either; remembering that keeps a hostile file linear.
    if (open >= unclosed_from) return std::nullopt;
    Quoted q;
    for (size_t i = open + 1; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == quote) {
        q.close = i;
        return q;
      }
      if (quote == '"' && c == '\\' && i + 1 < text_.size() && (text_[i + 1] == '"' || text_[i + 1] == '\\')) {
        c = text_[++i];
      } else if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') {
        c = text_[++i];
      }
      if (q.value.size() < vault::kMaxValueBytes) {
        q.value += c;
      } else {
        q.too_large = true;
      }
    }
    unclosed_from = open;
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t no_double_after_ = std::string_view::npos;
  size_t no_single_after_ = std::string_view::npos;
};

std::string tooLarge() { return "value is larger than 1 MiB"; }

// Stores the entry, or skips it when the value is over the limit.
void keep(DotEnv& result, const std::string& key, std::string value) {
  if (value.size() > vault::kMaxValueBytes) {
    result.Skip(key, tooLarge());
  } else {
    result.Put(key, value);
  }
}

}  // namespace

void DotEnv::Put(const std::string& key, const std::string& value) {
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
    if (line.empty() || line == "}" || line.starts_with('#') || line.starts_with("//")) continue;
    size_t eq = line.find('=');
    if (line.ends_with('{') || eq == std::string::npos) return {DotEnv{}, false};
    std::string key = unquote(TrimSpace(std::string_view(line).substr(0, eq)));
    std::replace(key.begin(), key.end(), '-', '_');
    if (!vault::ValidateName(key)) return {DotEnv{}, false};
    map.Put(key, unquote(stripInlineComment(TrimSpace(std::string_view(line).substr(eq + 1)))));
  }
  return {std::move(map), true};
}

DotEnv parseDotEnv(std::string_view text) {
  DotEnv result;
  text = WithoutByteOrderMark(text);  // left in, it would make the first key invalid
  Lines lines(text);
  QuoteReader quotes(text);
  bool lost = false;  // after a quote that never closed, until the next entry
  std::string_view raw;
  while (lines.Next(raw)) {
    if (lost && !startsEntry(raw)) continue;
    lost = false;
    std::string_view line = utf8::TrimSpace(raw);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("export ")) line = utf8::TrimSpace(line.substr(7));
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = unquote(utf8::TrimSpace(line.substr(0, eq)));
    std::string_view value = utf8::TrimSpace(line.substr(eq + 1));

    // A quoted value is read to its closing quote, whatever it holds: even
    // one ending in " {" is no block.
    if (value.starts_with('"') || value.starts_with('\'')) {
      auto quoted = quotes.Read(lines.Offset(value));
      if (!quoted) {
        if (!key.empty()) {
          result.Skip(key, "line " + std::to_string(lines.Number()) + " opens a quote that is never closed");
        }
        lost = true;
        continue;
      }
      lines.SkipPast(quoted->close);
      if (key.empty()) continue;
      if (quoted->too_large) {
        result.Skip(key, tooLarge());
      } else {
        result.Put(key, quoted->value);
      }
      continue;
    }
    if (opensBlock(value)) {
      std::vector<std::string> block;
      for (int depth = depthChange(value); depth > 0 && lines.Next(raw);) {
        block.emplace_back(raw);
        depth += depthChange(raw);
      }
      if (auto [map, ok] = parseFlatTFMap(block); ok) {
        for (const auto& [k, v] : map.Entries()) keep(result, k, v);
      } else if (!key.empty()) {
        std::string joined = "{\n";
        for (size_t i = 0; i < block.size(); ++i) joined += (i ? "\n" : "") + block[i];
        keep(result, key, std::move(joined));
      }
      continue;
    }
    if (!key.empty()) keep(result, key, stripInlineComment(value));
  }
  return result;
}

}  // namespace sv::cmd
