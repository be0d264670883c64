// passwd, backup, restore, init and info end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Matches the timestamp inside backup names: a four-digit year, then two-digit month, day, hour,
// minute and second, with hyphens rather than colons between the time parts.
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}";

// Collects the names of the entries in dir. With the error_code overload, a directory that does
// not exist yields an empty list rather than throwing, so a test can assert a count of zero or one
// either way.
std::vector<std::string> Backups(const Sandbox& box, const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  // Sorted because directory_iterator gives no order, and the tests index names[0] or walk the
  // list expecting a stable order.
  std::sort(names.begin(), names.end());
  return names;
}

// Walks passwd through its refusals in the order the prompts come: no vault, a wrong current
// password, an empty new one. It then checks that a successful change first copies the old
// encrypted file into a backup, byte for byte, and then rewrites the vault.
TEST(Passwd, ChangesThePasswordAfterABackup) {
  Sandbox box;
  auto none = RunSv(box, {"passwd"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, StartsWith("Error: no vault found \xE2\x80\x93 run any command to create one first\n"));

  CreateVault(box, "old-pw", "app", "K", "v");
  // Only the current-password prompt is scripted. The absent "New master password" prompt shows
  // that the decryption check happens before the next question is asked.
  auto wrong = RunSv(box, {"passwd"}, {{"Current master password: ", "nope"}});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("could not decrypt vault"));
  EXPECT_THAT(wrong.err, Not(HasSubstr("New master password")));

  // An empty new password is refused before the confirmation prompt, so no confirm answer is
  // needed here.
  auto empty = RunSv(box, {"passwd"}, {{"Current master password: ", "old-pw"}, {"New master password: ", ""}});
  EXPECT_THAT(empty.err, HasSubstr("Error: new password must not be empty\n"));
  EXPECT_THAT(empty.err, Not(HasSubstr("Confirm new password")));

  // Snapshot of the encrypted file before the change, to compare with the backup that passwd
  // writes.
  std::string before = box.ReadFile(box.VaultPath());
  // The new password has surrounding spaces and the confirmation has none, yet the change
  // succeeds. Both answers are therefore compared after trimming, and the trimmed "new-pw" is what
  // opens the vault below.
  auto ok = RunSv(box, {"passwd"},
                  {{"Current master password: ", "old-pw"}, {"New master password: ", " new-pw "},
                   {"Confirm new password: ", "new-pw"}});
  EXPECT_EQ(ok.status, 0) << ok.screen;
  std::string dir = box.Home() + "/.sorvane/backups";
  auto names = Backups(box, dir);
  // ASSERT rather than EXPECT because names[0] is read on the next lines.
  ASSERT_EQ(names.size(), 1u);
  // A passwd backup carries the "-passwd-change" suffix after the stamp, unlike a plain backup.
  EXPECT_THAT(names[0], MatchesRegex("vault-" + kStamp + "-passwd-change\\.json"));
  EXPECT_EQ(box.ReadFile(dir + "/" + names[0]), before);
  EXPECT_THAT(ok.err, HasSubstr("Backup saved to " + dir + "/" + names[0] + "\n"));
  EXPECT_THAT(ok.err, HasSubstr("Master password changed.\n"));
  // Audit entries are tab-separated, with the action name followed by a message.
  EXPECT_THAT(box.ReadFile(box.Home() + "/.sorvane/audit.log"), HasSubstr("\tpasswd-change\tmaster password changed\n"));

  // The old password now fails with status 1, and the new one prints the bare value with no
  // trailing line feed.
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "old-pw"}}).status, 1);
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "new-pw"}}).out, "v");
}

TEST(Backup, CopiesTheEncryptedFile) {
  Sandbox box;
  auto none = RunSv(box, {"backup"});
  // With no vault, the error names the exact path it looked for.
  EXPECT_THAT(none.err, StartsWith("Error: no vault found at " + box.VaultPath() + "\n"));

  CreateVault(box, "pw", "app", "K", "v");
  auto r = RunSv(box, {"backup"});
  EXPECT_EQ(r.status, 0);
  auto names = Backups(box, box.Home() + "/.sorvane/backups");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], MatchesRegex("vault-" + kStamp + "\\.json"));
  // The confirmation goes to stderr, in full and on one line, so stdout stays empty.
  EXPECT_EQ(r.err, "Vault backed up to " + box.Home() + "/.sorvane/backups/" + names[0] + "\n");

  // Given an explicit destination whose parent directories do not exist, backup creates them and
  // writes an exact copy.
  auto nested = RunSv(box, {"backup", "some/new/dir/copy.json"});
  EXPECT_EQ(nested.status, 0);
  EXPECT_EQ(box.ReadFile("some/new/dir/copy.json"), box.ReadFile(box.VaultPath()));
  struct stat st {};
  ::stat(box.Path("some/new/dir").c_str(), &st);
  // Only the permission bits are compared: the created directory must be owner-only, 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A vault elsewhere keeps its backups beside it.
  std::string other = box.Root() + "/elsewhere/v.json";
  // The vault is copied to a second place so that --vault can point at a file outside the home
  // directory.
  std::filesystem::create_directories(box.Root() + "/elsewhere");
  std::filesystem::copy_file(box.VaultPath(), other);
  // The backup for a vault given by --vault lands in a "backups" directory beside that file, not
  // under the home directory.
  ASSERT_EQ(RunSv(box, {"--vault", other, "backup"}).status, 0);
  EXPECT_EQ(Backups(box, box.Root() + "/elsewhere/backups").size(), 1u);
}

// Checks that restore asks before overwriting, saves the current vault first, replaces it, and
// records the action in the audit log.
TEST(Restore, ConfirmsKeepsASafetyCopyAndRestores) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "first");
  // saved.json holds the value "first", and the set after it changes the live vault to "second",
  // so a later read tells which one is in place.
  ASSERT_EQ(RunSv(box, {"backup", "saved.json"}).status, 0);
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "K", "second"}, {{"Master password: ", "pw"}}).status, 0);
  std::string resolved = "saved.json";  // links resolved, a relative path kept relative

  // Both "yes" and an empty answer abort with status 0. Only a "y" answer proceeds, as the padded
  // "  y " below shows.
  for (const char* answer : {"yes", ""}) {
    auto no = RunSv(box, {"restore", "saved.json"},
                    {{"Restore vault from " + resolved + "? This will overwrite " + box.VaultPath() + ". [y/N] ", answer}});
    EXPECT_EQ(no.status, 0);
    EXPECT_THAT(no.err, HasSubstr("Aborted.\n"));
  }
  // The value is still "second", so an aborted restore left the vault untouched.
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "pw"}}).out, "second");

  // The prompt is matched by its tail alone. The answer's surrounding spaces are ignored.
  auto yes = RunSv(box, {"restore", "saved.json"}, {{"[y/N] ", "  y "}});
  EXPECT_EQ(yes.status, 0) << yes.screen;
  // (.|\n)* skips whatever is written before. The current vault is saved as a
  // "vault-pre-restore-<stamp>.json" backup before the restore message appears.
  EXPECT_THAT(yes.err, MatchesRegex("(.|\n)*Current vault saved to .*/backups/vault-pre-restore-" + kStamp +
                                    "\\.json\nVault restored from " + resolved + "\n"));
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "pw"}}).out, "first");
  // The audit line records both the source as resolved and the vault it overwrote.
  EXPECT_THAT(box.ReadFile(box.Home() + "/.sorvane/audit.log"),
              HasSubstr("\trestore\tsrc=" + resolved + " dst=" + box.VaultPath() + "\n"));
}

// A path may hold any byte but "/" and NUL; its audit line is still one line.
TEST(Restore, APathHoldingALineFeedWritesOneAuditLine) {
  // The name below holds a line feed followed by tab-separated text shaped like a whole audit
  // entry. Written raw, it would split the restore record into two log lines.
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  const std::string name = "saved\n2025-01-01T00:00:00Z\tpasswd-change\tforged.json";
  ASSERT_EQ(RunSv(box, {"backup", name}).status, 0);
  auto r = RunSv(box, {"restore", "--yes", name});
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::string log = box.ReadFile(box.Home() + "/.sorvane/audit.log");
  // Exactly one line feed: the restore is the only entry, which also shows that backup writes
  // nothing to the audit log.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // The line feed and the tabs in the path are written as the two-character escapes \n and \t.
  EXPECT_THAT(log, HasSubstr("Z\trestore\tsrc=saved\\n2025-01-01T00:00:00Z\\tpasswd-change"
                             "\\tforged.json dst=" + box.VaultPath() + "\n"));
}

// Restores a backup and then at once restores the pre-restore copy that this produced. The vault
// must end up as it was before the first restore.
TEST(Restore, UndoingARestoreWithinTheSameSecondKeepsTheOriginal) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "original");
  // a.json holds "original", and the set then makes the live vault "changed".
  ASSERT_EQ(RunSv(box, {"backup", "a.json"}).status, 0);
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "K", "changed"}, {{"Master password: ", "pw"}}).status, 0);
  std::string changed = box.ReadFile(box.VaultPath());
  // This restore saves the "changed" vault as the pre-restore copy, the only entry in the backups
  // directory.
  auto first = RunSv(box, {"restore", "--yes", "a.json"});
  ASSERT_EQ(first.status, 0);
  // Undo at once: the pre-restore copy is restored while its name is still current.
  for (const auto& name : Backups(box, box.Home() + "/.sorvane/backups")) {
    // The list was taken before the loop, so backups written inside it are not visited. Undoing
    // writes another pre-restore copy whose stamp can fall in the same second, and the final check
    // shows the file being restored was not overwritten by that copy first.
    auto undo = RunSv(box, {"restore", "--yes", box.Home() + "/.sorvane/backups/" + name});
    ASSERT_EQ(undo.status, 0) << undo.screen;
  }
  EXPECT_EQ(box.ReadFile(box.VaultPath()), changed);

  box.WriteFile("link-target.json", box.ReadFile("a.json"));
  // A symlink to a copy of a.json. Restoring through it must name the link's target in the
  // message, with the relative form kept.
  std::filesystem::create_symlink("link-target.json", box.Path("via-link.json"));
  auto linked = RunSv(box, {"restore", "-y", "via-link.json"});
  EXPECT_THAT(linked.err, HasSubstr("Vault restored from link-target.json\n"));
}

// Each refusal happens before any prompt or write, and --yes or -y may come after the path.
TEST(Restore, RefusesWhatIsNotARegularFile) {
  Sandbox box;
  auto missing = RunSv(box, {"restore", "nope.json", "--yes"});
  EXPECT_THAT(missing.err, StartsWith("Error: backup file not found: nope.json\n"));
  box.MakeDir("adir");
  auto dir = RunSv(box, {"restore", "adir", "--yes"});
  EXPECT_THAT(dir.err, StartsWith("Error: backup path must be a regular file: adir\n"));
  // A FIFO is refused for its type. Opening it for reading with no writer would block the command.
  ASSERT_EQ(::mkfifo(box.Path("pipe").c_str(), 0600), 0);
  auto fifo = RunSv(box, {"restore", "pipe", "-y"});
  EXPECT_THAT(fifo.err, StartsWith("Error: backup path must be a regular file: pipe\n"));
  // None of the refused restores created a vault file.
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

// Restore does not look inside the source, so any regular file is accepted. The failure only shows
// when the next command parses the vault.
TEST(Restore, ANonVaultFileFailsCleanlyOnTheNextOpen) {
  Sandbox box;
  box.WriteFile("notes.txt", "just some notes");
  auto r = RunSv(box, {"restore", "notes.txt", "--yes"});
  EXPECT_EQ(r.status, 0);
  // With no vault to replace, no pre-restore copy is made, so no "Current vault saved" message
  // appears.
  EXPECT_THAT(r.err, Not(HasSubstr("Current vault saved")));  // there was none
  auto open = RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "pw"}});
  EXPECT_EQ(open.status, 1);
  EXPECT_THAT(open.err, HasSubstr("Error: parsing vault file: "));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), "just some notes");
}

// Checks init in a project directory: the default name, the file's contents and mode, the
// refusals, and --force.
TEST(Init, WritesTheProjectFile) {
  Sandbox box;
  box.MakeDir("billing-api");
  Options in_dir;
  in_dir.cwd = "billing-api";
  // With no name argument, the project is named after the working directory.
  auto r = RunSv(box, {"init"}, {}, in_dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Created .sorvane for project \"billing-api\"\n");
  EXPECT_EQ(box.ReadFile("billing-api/.sorvane"), "project=billing-api\n");
  struct stat st {};
  ::stat(box.Path("billing-api/.sorvane").c_str(), &st);
  // Unlike the backup directories, the project file is world-readable, 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A name given on the command line does not get past an existing file; only --force does.
  auto again = RunSv(box, {"init", "x"}, {}, in_dir);
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, StartsWith("Error: .sorvane already exists (use --force to overwrite)\n"));
  // The forced name is trimmed: "  my app  " is stored as "my app".
  EXPECT_EQ(RunSv(box, {"init", "--force", "  my app  "}, {}, in_dir).status, 0);
  EXPECT_EQ(box.ReadFile("billing-api/.sorvane"), "project=my app\n");
  // A name of spaces alone is empty once trimmed.
  EXPECT_THAT(RunSv(box, {"init", "   "}, {}, in_dir).err, StartsWith("Error: project name must not be empty\n"));
  // A name the file cannot hold on one line is refused, the file kept.
  auto broken = RunSv(box, {"init", "--force", "billing\napi"}, {}, in_dir);
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.err, StartsWith("Error: project name must not contain a line feed\n"));
  EXPECT_EQ(box.ReadFile("billing-api/.sorvane"), "project=my app\n");

  // In the home directory, ".sorvane" is the data directory holding the vault, so init reports it
  // as existing.
  Options at_home;
  at_home.cwd = box.Home();
  CreateVault(box, "pw", "p", "K", "v");
  EXPECT_THAT(RunSv(box, {"init"}, {}, at_home).err, StartsWith("Error: .sorvane already exists"));
  // Even --force fails there, and the directory is left as a directory rather than being replaced
  // by a project file.
  auto forced = RunSv(box, {"init", "--force"}, {}, at_home);
  EXPECT_EQ(forced.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(box.Home() + "/.sorvane"));
}

// Checks the info report in three states: before anything exists, with a project file and a vault,
// and with an open session. It also checks the --project and keychain flags.
TEST(Info, ReportsProjectVaultSessionAndHints) {
  Sandbox box;
  // A requirements.txt in the directory is what makes info report a Python project.
  box.WriteFile("svc/requirements.txt", "");
  Options in_svc;
  in_svc.cwd = "svc";
  auto fresh = RunSv(box, {"info"}, {}, in_svc);
  EXPECT_EQ(fresh.status, 0);
  // The whole report goes to stderr, and stdout stays empty.
  EXPECT_EQ(fresh.out, "");
  // The rule under the title is two spaces followed by 41 copies of one three-byte UTF-8 sequence.
  std::string rule = "  ";
  for (int i = 0; i < 41; ++i) rule += "\xE2\x94\x80";
  EXPECT_THAT(fresh.err, StartsWith("\n  sv \xC2\xB7 local secret manager\n" + rule + "\n"
                                    "  Project   : svc  (directory name)\n"
                                    "  Vault     : " + box.VaultPath() + "  (not created yet)\n"
                                    "  Session   : none  (run: sv open)\n"
                                    "  Keychain  : not set\n"
                                    "  .sorvane  : not found  (run: sv init)\n\n"
                                    "\nDetected project type: Python\n"));

  // The project file names the project "billing". The set that follows creates the vault, asking
  // for the password twice.
  ASSERT_EQ(RunSv(box, {"init", "billing"}, {}, in_svc).status, 0);
  auto made = RunSv(box, {"set", "K", "v"}, {{"Set master password: ", "pw"}, {"Confirm master password: ", "pw"}}, in_svc);
  ASSERT_EQ(made.status, 0);
  auto with_vault = RunSv(box, {"info"}, {}, in_svc);
  EXPECT_THAT(with_vault.err, HasSubstr("  Project   : billing  (.sorvane file)\n"));
  // The vault line gives the file's size in bytes.
  EXPECT_THAT(with_vault.err, ::testing::ContainsRegex("  Vault     : .*vault.json  \\([0-9]+ B\\)\n"));
  EXPECT_THAT(with_vault.err, HasSubstr("  Secrets   : run  sv list  to see keys\n"));
  EXPECT_THAT(with_vault.err, HasSubstr("  .sorvane  : " + box.Path("svc/.sorvane") + "\n"));

  // Opens a session that lasts two hours, used by the info run from the subdirectory below.
  ASSERT_EQ(RunSv(box, {"open", "--ttl", "2h"}, {{"Master password: ", "pw"}}, in_svc).status, 0);
  box.MakeDir("svc/sub");
  Options in_sub;
  in_sub.cwd = "svc/sub";
  // From svc/sub the session is still found, but no .sorvane is reported for that directory.
  auto session = RunSv(box, {"info"}, {}, in_sub);
  // The remaining time is allowed to read "1h 59m" in case a minute passes between open and info.
  EXPECT_THAT(session.err, ::testing::ContainsRegex("  Session   : open \xC2\xB7 expires [0-9]{2}:[0-9]{2}:[0-9]{2}  \\((2h|1h 59m) remaining\\)\n"));
  EXPECT_THAT(session.err, HasSubstr("  Secrets   : 1 (from session)\n"));
  EXPECT_THAT(session.err, HasSubstr("  .sorvane  : not found  (run: sv init)\n"));
  // No password prompt: the secret count comes from the session alone.
  EXPECT_THAT(session.err, Not(HasSubstr("Master password")));

  // -p overrides both the project file and the directory name. With -k and no stored password,
  // info announces that it is prompting and counts the secrets of "other", which has none.
  auto flag = RunSv(box, {"-p", "other", "info", "-k"}, {{"Master password: ", "pw"}}, in_svc);
  EXPECT_THAT(flag.err, HasSubstr("  Project   : other  (--project flag)\n"));
  EXPECT_THAT(flag.err, HasSubstr("No password in Keychain \xE2\x80\x94 prompting.\n"));
  EXPECT_THAT(flag.err, HasSubstr("  Secrets   : 0 (from keychain)\n"));
}

}  // namespace
}  // namespace sv::e2e
