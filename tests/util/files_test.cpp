#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/walk.hpp"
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

TEST(Files, ReadRegularFileReadsPastTheSizeStatGaveAndKeepsTheLimit) {
  // Files under /proc say they are empty and are not: the reader must grow
  // its buffer, keep what it read, and still refuse more than the limit.
  auto status = ReadRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value()) << status.error().Message();
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  auto capped = ReadRegularFile("/proc/self/status", 16);
  ASSERT_FALSE(capped.has_value());
  EXPECT_NE(capped.error().Text().find("file too large"), std::string::npos);

  sv::testing::TempHome dir;
  sv::testing::WriteAll(dir.Join("exact"), std::string(64, 'x'));
  EXPECT_EQ(ReadRegularFile(dir.Join("exact"), 64).value_or(""), std::string(64, 'x'));
  EXPECT_FALSE(ReadRegularFile(dir.Join("exact"), 63).has_value());
  EXPECT_FALSE(ReadRegularFile(dir.Path(), 64).has_value());  // a directory
}

}  // namespace
}  // namespace sv::platform
