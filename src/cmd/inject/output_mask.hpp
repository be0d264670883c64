// The filter `run --mask` puts on each of the program's streams: every
// occurrence of a stored value is replaced by "<concealed by sv>", also
// when it comes split across reads. Only an end that could begin a value
// is held back, until the next read or until the relay releases it. One
// filter per stream; not shared between threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/relay.hpp"
#include "scan/literal_set.hpp"
#include "util/secret.hpp"

namespace sv::cmd {

inline constexpr std::string_view kConcealed = "<concealed by sv>";

class OutputMask : public platform::StreamFilter {
 public:
  // values must outlive the filter.
  explicit OutputMask(const scan::LiteralSet& values) : values_(values) {}

  void Pass(std::string_view bytes, std::string& out) override;
  // What was held back, masked where it holds a whole value; a beginning
  // of a value goes out as it is.
  void Release(std::string& out) override;
  bool Holding() const override { return !held_.empty(); }

 private:
  // Masks what is held up to where nothing more can change (all of it
  // when final) into out, and keeps the rest.
  void take(bool final, std::string& out);

  const scan::LiteralSet& values_;
  Secret held_;  // what came and has not gone out; its room is reused
};

}  // namespace sv::cmd
