// The cloud hooks as the commands call them.
#include "cmd/unlock.hpp"

namespace sv::cmd {

void autoPull(const std::string&) {}
void autoPush(const std::string&) {}

}  // namespace sv::cmd
