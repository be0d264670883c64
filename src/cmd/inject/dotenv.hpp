// The reader of `.env` and Terraform variable files that `import` uses: one
// line-oriented parser that understands "export" prefixes, quotes (a quoted
// value may run over several lines), inline comments and flat brace blocks
// such as Terraform maps. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sv::cmd {

// A key the reader found but could not take, with why ("line 3 opens a
// quote that is never closed").
struct DotEnvSkip {
  std::string key;
  std::string reason;
};

// Keys as written in the file, in the order they first appear; a later
// entry for a key replaces the earlier value in place.
class DotEnv {
 public:
  void Put(const std::string& key, const std::string& value);
  void Skip(std::string key, std::string reason) { skipped_.push_back({std::move(key), std::move(reason)}); }
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }
  // In the order the reader met them.
  const std::vector<DotEnvSkip>& Skipped() const { return skipped_; }
  bool Empty() const { return entries_.empty() && skipped_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> index_;  // key to its place in entries_
  std::vector<DotEnvSkip> skipped_;
};

// Never fails: a quote that is never closed, or a value over the one value
// limit, skips that key (see Skipped) and reading goes on.
//
// A value that opens with a double or single quote runs to the matching
// closing quote, over line ends if need be (a CR LF pair inside it reads as
// LF); whatever follows the closing quote on its line is dropped. Inside
// double quotes \" is a quote and \\ one backslash, the two escapes that
// `dump` writes; any other backslash stays. Single quotes take no escapes.
DotEnv parseDotEnv(std::string_view text);
// The value without a trailing comment: a quoted value ends at its closing
// quote; otherwise at the first "#", the first "/*", or the first "//" at
// the start or after a space or tab.
std::string stripInlineComment(std::string_view value);
// The entries of a brace block's lines (inner keys with "-" made "_"), or
// false when a line is a nested block, has no "=", or has a key that
// breaks the name rule.
std::pair<DotEnv, bool> parseFlatTFMap(const std::vector<std::string>& lines);

}  // namespace sv::cmd
