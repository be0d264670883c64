/*
 * Checks the project hints printed after unlocking: how the project kind is chosen from a named
 * file or the files in the working directory, how Makefile targets are picked, and what the hint
 * block on stderr looks like. Each case runs in its own temporary directory, entered as the
 * working directory and left again after the test.
 */
#include "cmd/inject/hints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace sv::cmd {
namespace {

namespace fs = std::filesystem;
using sv::testing::WriteAll;

// Runs each case in a fresh directory holding just the given files.
class InDirectory : public ::testing::Test {
 protected:
  void SetUp() override { old_ = fs::current_path(); }
  // The previous working directory is restored so a later test does not start inside a temporary
  // directory.
  void TearDown() override { fs::current_path(old_); }
  void Enter(const std::vector<std::string>& files) {
    dir_ = std::make_unique<sv::testing::TempHome>();
    for (const auto& f : files) {
      // A name ending in "/" makes a directory instead of an empty file, so a case can have a
      // Makefile that cannot be read as a file.
      if (f.ends_with("/")) {
        fs::create_directories(dir_->Join(f));
      } else {
        WriteAll(dir_->Join(f), "");
      }
    }
    fs::current_path(dir_->Path());
  }
  std::string Hint(const std::string& project, const std::string& file) {
    ::testing::internal::CaptureStderr();
    printProjectHint(project, file);
    return ::testing::internal::GetCapturedStderr();
  }
  std::unique_ptr<sv::testing::TempHome> dir_;
  fs::path old_;
};

TEST_F(InDirectory, KindRulesInOrder) {
  struct Case {
    std::vector<std::string> files;
    std::string file_name;
    ProjectKind want;
  } cases[] = {
      {{"README.md"}, "", ProjectKind::Unknown},
      {{"main.py"}, "prod.TFVARS", ProjectKind::Terraform},
      {{}, "vars.tfvars.json", ProjectKind::Terraform},
      {{"main.tf"}, "app.JS", ProjectKind::NodeJS},
      {{}, "x.ts", ProjectKind::TypeScript},
      {{"main.tf", "package.json"}, "", ProjectKind::Terraform},
      {{"package.json", "tsconfig.json"}, "", ProjectKind::TypeScript},
      {{"src/index.ts"}, "", ProjectKind::TypeScript},
      {{"requirements.txt", "package.json"}, "", ProjectKind::Python},
      {{"uv.lock"}, "", ProjectKind::Python},
      {{"src/app.js"}, "", ProjectKind::NodeJS},
      {{"go.mod/"}, "", ProjectKind::Go},
      {{"Dockerfile"}, "", ProjectKind::Docker},
      {{"GNUmakefile"}, "", ProjectKind::Makefile},
  };
  for (const auto& c : cases) {
    Enter(c.files);
    EXPECT_EQ(detectProjectKind(c.file_name), c.want) << (c.files.empty() ? "" : c.files[0]) << " " << c.file_name;
  }
}

TEST_F(InDirectory, MakefileTargets) {
  Enter({});
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {".PHONY: test lint\nbuild:\ntest:\nlint:\nclean:\ndeploy:\nrelease:\n",
       {"test", "lint", "build", "clean", "deploy"}},
      {"a:\nb:\nc:\nd:\ne:\n.PHONY: e\n", {"a", "b", "c", "d", "e"}},
      {"%.o: %.c\n$(OUT): deps\nCC := gcc\n\tindented:\n# c:\n.hidden:\n:x\nok: dep\r\nok:\n",
       {"CC", "ok", "ok"}},
      {"no rules here\n", {}},
      {"first:\n\nlast:", {"first", "last"}},
  };
  for (const auto& c : cases) {
    WriteAll(dir_->Join("Makefile"), c.text);
    // At most 5 targets: the .PHONY names come first, so release is dropped as a sixth. Pattern
    // rules, variable references, indented, commented and dot-led lines are skipped; "CC := gcc"
    // is kept as CC, and a repeated name appears twice.
    EXPECT_EQ(parseMakefileTargets("Makefile", 5), c.want) << c.text;
  }
  EXPECT_TRUE(parseMakefileTargets("missing", 5).empty());
}

TEST_F(InDirectory, HintBlocks) {
  Enter({"README.md"});
  EXPECT_EQ(Hint("app", ""), "");

  Enter({"requirements.txt"});
  WriteAll(dir_->Join("Makefile"), "test:\n");
  std::string py = Hint("billing", "");
  // Header and footer are built from a repeated character sequence, 35 after the title and 62 for
  // the footer.
  std::string header = "\xE2\x94\x80\xE2\x94\x80 How to use your secrets ";
  for (int i = 0; i < 35; ++i) header += "\xE2\x94\x80";
  std::string footer;
  for (int i = 0; i < 62; ++i) footer += "\xE2\x94\x80";
  EXPECT_THAT(py, ::testing::StartsWith("\nDetected project type: Python\n\n" + header + "\n\n  # Load secrets"));
  EXPECT_THAT(py, ::testing::HasSubstr("  sv open --project billing\n  # Then set run config to: sv run uvicorn "
                                       "main:app --reload\n\n  # Run Makefile targets with secrets injected\n"
                                       "  sv run make test\n\n  # Unlock once for 8 hours\n  sv open --project "
                                       "billing\n" + footer + "\n"));

  // A directory named Makefile cannot be read, so the hint falls back to the placeholder target.
  Enter({"Makefile/"});  // cannot be read: the placeholder target
  EXPECT_THAT(Hint("p", ""), ::testing::HasSubstr("  sv run make <target>\n"));

  Enter({});
  EXPECT_THAT(Hint("p", "prod.tfvars"), ::testing::HasSubstr("  sv open\n  sv run terraform plan\n" + footer));
}

}  // namespace
}  // namespace sv::cmd
