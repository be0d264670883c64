// The real tree: every command the root makes on demand answers to the
// name it was registered under, so `sv NAME` reaches it.
#include "cmd/cli/root.hpp"

#include <gtest/gtest.h>

#include "cmd/cli/commands.hpp"

namespace sv::cmd {
namespace {

TEST(RootCommand, EachRegisteredNameMakesTheCommandOfThatName) {
  GlobalOptions globals;
  auto root = newRootCmd({.version = "v0"}, globals);
  std::vector<std::string> names;
  for (const auto& entry : CommandTable()) names.push_back(entry.name);
  for (const char* extra : {"manage", "scan", "completion", "help", "__complete", "__clear-clipboard"}) {
    names.push_back(extra);
  }
  for (const std::string& name : names) {
    const Command* child = root->FindChild(name);
    ASSERT_NE(child, nullptr) << name;
    EXPECT_EQ(child->Name(), name);
  }
  EXPECT_EQ(root->Children().size(), names.size());
}

}  // namespace
}  // namespace sv::cmd
