#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace sv::platform {
namespace {

TEST(Files, EvalSymlinksKeepsRelativePathsRelative) {
  sv::testing::TempHome dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  sv::testing::WriteAll(dir.Join("real/file.json"), "x");
  std::filesystem::create_symlink("real", dir.Join("alias"));
  std::filesystem::create_symlink("alias/file.json", dir.Join("link.json"));
  std::filesystem::create_symlink("loop-b", dir.Join("loop-a"));
  std::filesystem::create_symlink("loop-a", dir.Join("loop-b"));
  EXPECT_EQ(*EvalSymlinks("real/./file.json"), "real/file.json");
  EXPECT_EQ(*EvalSymlinks("link.json"), "real/file.json");
  EXPECT_EQ(*EvalSymlinks("alias/../real/file.json"), "real/file.json");
  EXPECT_EQ(*EvalSymlinks(dir.Join("link.json")), dir.Join("real/file.json"));
  EXPECT_FALSE(EvalSymlinks("missing.json"));
  EXPECT_FALSE(EvalSymlinks("loop-a"));
  std::filesystem::current_path(old);
}

TEST(Files, PathThroughAFileIsNotMissing) {
  sv::testing::TempHome dir;
  sv::testing::WriteAll(dir.Join("file"), "x");
  auto through = ReadFile(dir.Join("file/inside"));
  ASSERT_FALSE(through);
  EXPECT_FALSE(IsNotFound(through.error()));
  EXPECT_TRUE(IsNotFound(ReadFile(dir.Join("absent")).error()));
}

}  // namespace
}  // namespace sv::platform
