/*
 * Checks platform/files: resolving symlinks while keeping relative paths relative, telling a
 * missing path from one that runs through a regular file, reading files whose stat size is wrong
 * under a byte limit, and replacing a file through a temporary one. ReplaceFile is tested against
 * temporary names planted by someone else, a link at the target, exact modes under a zero umask,
 * and a failure injected at each of its steps through FileSystemHooks, after which no temporary
 * file may remain.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/walk.hpp"
#include "support/temp_home.hpp"

namespace sv::platform {
namespace {

// The working directory moves into the temporary home because relative inputs must resolve there;
// only EXPECTs follow, so the restore at the end always runs. The loop-a and loop-b links point at
// each other, and resolving them must fail rather than run forever.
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

// Opening file/inside fails with ENOTDIR, not ENOENT, so IsNotFound must only recognise the
// latter.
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
  // A 16-byte limit is smaller than what /proc/self/status holds, so growing the buffer must still
  // stop at the limit.
  auto capped = ReadRegularFile("/proc/self/status", 16);
  ASSERT_FALSE(capped.has_value());
  EXPECT_NE(capped.error().Text().find("file too large"), std::string::npos);

  sv::testing::TempHome dir;
  sv::testing::WriteAll(dir.Join("exact"), std::string(64, 'x'));
  // The limit is inclusive: 64 bytes pass at 64 and are refused at 63.
  EXPECT_EQ(ReadRegularFile(dir.Join("exact"), 64).value_or(""), std::string(64, 'x'));
  EXPECT_FALSE(ReadRegularFile(dir.Join("exact"), 63).has_value());
  EXPECT_FALSE(ReadRegularFile(dir.Path(), 64).has_value());  // a directory
}


// lstat gives a link's own mode, not its target's; the result is unchecked, so a missing path
// reads as 0 from the zeroed stat.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every name in dir, for "nothing else was written there".
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

TEST(Files, ReplaceFileNeverWritesThroughAPlantedName) {
  // What earlier writers used as their temporary name, planted as a link to
  // someone's file, as a file anyone may write, and as a leftover 0644 file.
  struct Case {
    std::string what;
    std::function<void(const std::string& planted, const std::string& victim)> plant;
  } cases[] = {
      {"symlink", [](const std::string& planted, const std::string& victim) {
         std::filesystem::create_symlink(victim, planted);
       }},
      {"0666 file", [](const std::string& planted, const std::string&) {
         sv::testing::WriteAll(planted, "");
         ::chmod(planted.c_str(), 0666);
       }},
      {"leftover 0644 file", [](const std::string& planted, const std::string&) {
         sv::testing::WriteAll(planted, "half written");
         ::chmod(planted.c_str(), 0644);
       }},
  };
  for (const auto& c : cases) {
    sv::testing::TempHome dir;
    const std::string out = dir.Join("out.env"), victim = dir.Join("victim");
    sv::testing::WriteAll(victim, "theirs");
    // Both the default ".tmp" suffix and ".cloud.tmp" are planted, since both ReplaceFile calls
    // below use them.
    for (const char* suffix : {".tmp", ".cloud.tmp"}) c.plant(out + suffix, victim);
    const auto before = Names(dir.Path());
    // Through the link this reads the victim's "theirs"; for the other cases it reads the planted
    // file's own content.
    const std::string planted = sv::testing::ReadAll(out + ".tmp");

    ASSERT_TRUE(ReplaceFile(out, "SECRET=1\n", 0600)) << c.what;
    ASSERT_TRUE(ReplaceFile(out, "SECRET=2\n", 0600, ".cloud.tmp")) << c.what;
    EXPECT_EQ(sv::testing::ReadAll(out), "SECRET=2\n") << c.what;
    EXPECT_EQ(ModeOf(out), 0600u) << c.what;
    EXPECT_EQ(sv::testing::ReadAll(victim), "theirs") << c.what;
    // The planted name is unchanged, so ReplaceFile wrote under a name of its own and never opened
    // it.
    EXPECT_EQ(sv::testing::ReadAll(out + ".tmp"), planted) << c.what;
    auto after = Names(dir.Path());
    after.erase("out.env");
    EXPECT_EQ(after, before) << c.what << ": only the target was added";
  }
}

TEST(Files, TemporaryFilesHaveFreshNamesAndExactModes) {
  sv::testing::TempHome dir;
  const std::string target = dir.Join("f.json");
  // With umask 0 the mode argument reaches the file unmasked, so any creation mode wider than
  // requested would show; the mask is restored right after.
  const mode_t old_mask = ::umask(0);  // a creation mode wider than 0600 would show
  auto a = WriteTempFile(target, "a", 0600);
  auto b = WriteTempFile(target, "b", 0644, ".cloud.tmp");
  ::umask(old_mask);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(IsTempNameOf(Base(*a), "f.json"));
  EXPECT_TRUE(IsTempNameOf(Base(*b), "f.json", ".cloud.tmp"));
  EXPECT_FALSE(IsTempNameOf(Base(*b), "f.json"));
  EXPECT_EQ(ModeOf(*a), 0600u);
  EXPECT_EQ(ModeOf(*b), 0644u);
  // Refused: no hex part, 15 hex digits, uppercase hex, another base name, and a suffix with an
  // extra letter. Only 16 lowercase hex digits between the name and the suffix match.
  for (const char* name : {"f.json.tmp", "f.json.0123456789abcde.tmp", "f.json.0123456789ABCDEF.tmp",
                           "g.json.0123456789abcdef.tmp", "f.json.0123456789abcdef.tmpx"}) {
    EXPECT_FALSE(IsTempNameOf(name, "f.json")) << name;
  }
  EXPECT_TRUE(IsTempNameOf("f.json.0123456789abcdef.tmp", "f.json"));

  // A directory that is missing is named as the target's, and nothing is left.
  auto missing = ReplaceFile(dir.Join("no/such/out"), "x", 0600);
  ASSERT_FALSE(missing);
  // The error names the target path, not the temporary name that could not be created.
  EXPECT_EQ(missing.error().Text(), "open " + dir.Join("no/such/out") + ": No such file or directory");
}

// A link at the target is replaced by the file, its target left alone.
TEST(Files, ReplaceFileReplacesALinkAtTheTarget) {
  sv::testing::TempHome dir;
  sv::testing::WriteAll(dir.Join("victim"), "theirs");
  std::filesystem::create_symlink(dir.Join("victim"), dir.Join("out"));
  ASSERT_TRUE(ReplaceFile(dir.Join("out"), "mine", 0600));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Join("out")));
  EXPECT_EQ(sv::testing::ReadAll(dir.Join("out")), "mine");
  EXPECT_EQ(sv::testing::ReadAll(dir.Join("victim")), "theirs");
}

// Fails only the step named at construction with "<step> refused"; every other hook lets
// ReplaceFile go on.
class FailAt : public FileSystemHooks {
 public:
  explicit FailAt(std::string step) : step_(std::move(step)) {}
  Status BeforeWrite(const std::string&) override { return Maybe("write"); }
  Status BeforeSync(const std::string&) override { return Maybe("sync"); }
  Status BeforeRename(const std::string&, const std::string&) override { return Maybe("rename"); }
  Status BeforeSyncDir(const std::string&) override { return Maybe("sync dir"); }

 private:
  Status Maybe(const std::string& step) {
    if (step == step_) return Fail(step + " refused");
    return {};
  }
  std::string step_;
};

TEST(Files, EveryFailedStepIsReportedAndLeavesNoTemporaryFile) {
  for (std::string step : {"write", "sync", "rename", "sync dir"}) {
    sv::testing::TempHome dir;
    FailAt hooks(step);
    auto replaced = ReplaceFile(dir.Join("out"), "x", 0600, ".tmp", &hooks);
    ASSERT_FALSE(replaced) << step;
    EXPECT_EQ(replaced.error().Text(), step + " refused");
    auto names = Names(dir.Path());
    names.erase("out");  // a failed flush of the directory comes after the rename
    // The message is streamed only when the check fails, so names.begin() is dereferenced only
    // when the set is non-empty.
    EXPECT_TRUE(names.empty()) << step << ": " << *names.begin();
  }
}

}  // namespace
}  // namespace sv::platform
