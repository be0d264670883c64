// The reader of `.env` and Terraform variable files that `import` uses: one
// line-oriented parser that understands "export" prefixes, quotes, inline
// comments and flat brace blocks such as Terraform maps. Pure functions,
// safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace sv::cmd {

// Keys as written in the file, in the order they first appear; a later
// entry for a key replaces the earlier value in place.
class DotEnv {
 public:
  void Put(const std::string& key, const std::string& value);
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> index_;  // key to its place in entries_
};

// Fails only for a line of 64 KiB or more ("line N is 64 KiB or longer").
Result<DotEnv> parseDotEnv(std::string_view text);
// The value without a trailing comment: a quoted value ends at its closing
// quote; otherwise at the first "#", the first "/*", or the first "//" at
// the start or after a space or tab.
std::string stripInlineComment(std::string_view value);
// The entries of a brace block's lines (inner keys with "-" made "_"), or
// false when a line is a nested block, has no "=", or has a key that
// breaks the name rule.
std::pair<DotEnv, bool> parseFlatTFMap(const std::vector<std::string>& lines);

}  // namespace sv::cmd
