// `sync 1password` end to end, against a stand-in for 1Password's `op`: a
// shell script placed first on the search path that answers the vault list,
// the existence check, create and edit from a state directory and records
// the argument vector of every call it receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// The answer must match the password that Set gives CreateVault, since every later run of sv in
// these tests opens the vault with it.
const std::pair<std::string, std::string> kAsk = {"Master password: ", "hunter2"};
// The exact text expected when no op is found on the search path; the tests check that usage text
// follows it.
const std::string kNotFound =
    "Error: 1Password CLI (op) not found in PATH\n"
    "Install from: https://developer.1password.com/docs/cli/get-started/\n";

// Each call is logged to a file of its own in calls/ (numbered), every
// argument ending in a NUL byte, since notes hold line feeds. A note is kept
// in items/VAULT-TITLE (both hex-encoded) holding exactly the note text.
// fail-TITLE makes create and edit of that title fail with a message,
// kill-TITLE makes op die of SIGKILL without a word, list-fails makes the
// vault list fail.
const char* kFakeOp = R"SH(#!/bin/sh
state='@STATE@'
n=$(ls "$state/calls" | wc -l)
printf '%s\0' "$@" > "$state/calls/$(printf %03d $((n + 1)))"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
case "$1 $2" in
"vault list")
  if [ -f "$state/list-fails" ]; then echo '[ERROR] You are not currently signed in.' >&2; exit 1; fi
  cat "$state/vaults.json"; exit 0;;
"item get")
  if [ -f "$state/items/$(hex "$5")-$(hex "$3")" ]; then echo '{"id":"n1"}'; exit 0; fi
  echo "[ERROR] \"$3\" isn't an item in the \"$5\" vault." >&2; exit 1;;
"item edit") title=$3; vault=$5; note=$6;;
"item create") title=$6; vault=$8; note=$9;;
*) echo "[ERROR] unknown command" >&2; exit 2;;
esac
if [ -f "$state/fail-$(hex "$title")" ]; then
  echo "some output"; echo "[ERROR] could not save \"$title\"" >&2; exit 1
fi
if [ -f "$state/kill-$(hex "$title")" ]; then kill -KILL $$; fi
printf '%s' "${note#notesPlain=}" > "$state/items/$(hex "$vault")-$(hex "$title")"
echo '{"id":"n1","title":"saved"}'
)SH";

// Encodes each byte as two lowercase hex digits, high nibble first, matching the script's od -tx1
// output so that Note and Mark name the same files the script writes and checks; "sv: b" becomes
// "73763a2062", and empty text gives an empty string.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Taking each byte as unsigned char keeps bytes above 0x7f from becoming negative indexes into
  // digits.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each test gets a fresh sandbox with its own op state directory, so calls, notes and markers
// never carry over between tests.
class SyncOnePassword : public ::testing::Test {
 protected:
  // state must be set before InstallOp, which writes it into the script. calls/ and items/ must
  // exist before op first runs, because the script lists the one and writes into both.
  void SetUp() override {
    state = box.Root() + "/op-state";
    box.MakeDir(state + "/calls");
    box.MakeDir(state + "/items");
    InstallOp(box.Root() + "/bin/op");
    // The sandbox's bin comes first so its op is found; /usr/bin and /bin stay so the script can
    // reach ls, wc, od and tr.
    box.env["PATH"] = box.Root() + "/bin:/usr/bin:/bin";
    // With a single vault, the first sync picks it without a selection prompt.
    Vaults(R"([{"id":"v1","name":"Private","type":"PERSONAL"}])");
  }

  // Replaces the first @STATE@ (seven characters) with the state path, which the script holds in
  // single quotes. chmod makes it runnable; a failed ASSERT returns only from this method.
  void InstallOp(const std::string& path) const {
    std::string script = kFakeOp;
    script.replace(script.find("@STATE@"), 7, state);
    box.WriteFile(path, script);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  // Written as given, so tests can also hand the script text that is not JSON.
  void Vaults(const std::string& json) const { box.WriteFile(state + "/vaults.json", json); }

  // The first call creates the vault, with this project and secret, under kAsk's password; each
  // later call runs set against it.
  void Set(const std::string& project, const std::string& key, const std::string& value) {
    if (!box.Exists(box.VaultPath())) return CreateVault(box, "hunter2", project, key, value);
    auto r = RunSv(box, {"-p", project, "set", key, value}, {kAsk});
    ASSERT_EQ(r.status, 0) << r.screen;
  }

  // The argument vectors op received, in order, each without the program name.
  std::vector<Argv> Calls() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(state + "/calls")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Argv> calls;
    for (const auto& file : files) {
      std::string raw = box.ReadFile(file);
      Argv argv;
      // Every argument ends in a NUL, so the last one is kept and an empty argument stays an empty
      // string.
      for (size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
        argv.push_back(raw.substr(start, end - start));
      }
      calls.push_back(argv);
    }
    return calls;
  }

  // Only the call logs go; saved notes in items/ stay, so a later sync finds them and edits
  // instead of creating.
  void ClearCalls() const {
    for (const auto& entry : fs::directory_iterator(state + "/calls")) fs::remove(entry.path());
  }

  // The script stores the note with its notesPlain= prefix removed, so this is exactly the note
  // text.
  std::string Note(const std::string& vault, const std::string& title) const {
    return box.ReadFile(state + "/items/" + Hex(vault) + "-" + Hex(title));
  }

  // The script checks these markers only after reading a title from create or edit, so item get is
  // unaffected.
  void Mark(const std::string& what, const std::string& title) const {
    box.WriteFile(state + "/" + what + "-" + Hex(title), "");
  }

  Sandbox box;
  std::string state;
};

// The first call whenever no vault is named with --op-vault.
const Argv kList = {"vault", "list", "--format", "json"};

// The positions in these vectors are the ones the script reads: title third and vault fifth for
// get and edit, title sixth and vault eighth for create.
Argv Get(const std::string& title, const std::string& vault) {
  return {"item", "get", title, "--vault", vault};
}
Argv Create(const std::string& title, const std::string& vault, const std::string& note) {
  return {"item", "create", "--category", "Secure Note", "--title", title, "--vault", vault,
          "notesPlain=" + note};
}
Argv Edit(const std::string& title, const std::string& vault, const std::string& note) {
  return {"item", "edit", title, "--vault", vault, "notesPlain=" + note};
}

// The expected notes list keys alphabetically rather than in the order set: a value with quotes or
// $ is double-quoted with its quotes escaped, a multi-line one is quoted around a literal line
// feed, and a plain one stays bare. "api" comes before "my app".
TEST_F(SyncOnePassword, OneVaultIsUsedWithoutAskingAndASecondRunUpdates) {
  Set("api", "TOKEN", "tok-123");
  Set("api", "GREETING", "say \"hi\" to $USER");
  Set("api", "MULTI", "line one\nline two");
  Set("my app", "URL", "https://example.com/a;b=c");
  const std::string api_note =
      "GREETING=\"say \\\"hi\\\" to $USER\"\nMULTI=\"line one\nline two\"\nTOKEN=tok-123\n";
  const std::string app_note = "URL=https://example.com/a;b=c\n";

  auto first = RunSv(box, {"sync", "1password"}, {kAsk});
  ASSERT_EQ(first.status, 0) << first.screen;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "Using vault: Private\nMaster password: \n"
                       "  + api: created (3 secrets)\n"
                       "  + my app: created (1 secrets)\n");
  EXPECT_EQ(Calls(), (std::vector<Argv>{kList, Get("sv: api", "Private"),
                                        Create("sv: api", "Private", api_note),
                                        Get("sv: my app", "Private"),
                                        Create("sv: my app", "Private", app_note)}));
  EXPECT_EQ(Note("Private", "sv: api"), api_note);

  // The notes from the first run remain, so each get succeeds and the second run edits them.
  ClearCalls();
  auto second = RunSv(box, {"sync", "1password"}, {kAsk});
  ASSERT_EQ(second.status, 0) << second.screen;
  EXPECT_EQ(second.err, "Using vault: Private\nMaster password: \n"
                        "  up api: updated (3 secrets)\n"
                        "  up my app: updated (1 secrets)\n");
  EXPECT_EQ(Calls(), (std::vector<Argv>{kList, Get("sv: api", "Private"),
                                        Edit("sv: api", "Private", api_note),
                                        Get("sv: my app", "Private"),
                                        Edit("sv: my app", "Private", app_note)}));
}

TEST_F(SyncOnePassword, SeveralVaultsAreOfferedByNumber) {
  Set("api", "TOKEN", "tok-123");
  Vaults(R"([{"id":"v1","name":"Private"},{"id":"v2","name":"Team Vault"},{"id":"v3","name":"Ops"}])");

  // A blank line is skipped; the rest of the line holding the number is
  // taken with it, so the password prompt reads the next line.
  Process p(box, {"sync", "1password"});
  ASSERT_TRUE(p.Expect("Select vault: ")) << p.Screen();
  p.Send("");
  p.Send("2 is my choice");
  ASSERT_TRUE(p.Expect("Master password: ")) << p.Screen();
  p.Send("hunter2");
  ASSERT_EQ(p.Wait(), 0) << p.Screen();
  EXPECT_EQ(p.Stderr(), "Available 1Password vaults:\n  1) Private\n  2) Team Vault\n  3) Ops\n"
                        "Select vault: Master password: \n  + api: created (1 secrets)\n");
  EXPECT_EQ(Calls(), (std::vector<Argv>{kList, Get("sv: api", "Team Vault"),
                                        Create("sv: api", "Team Vault", "TOKEN=tok-123\n")}));

  // Zero, past the end, a word and a negative number all end the command with usage before any
  // password prompt.
  for (const char* answer : {"0", "4", "two", "-1"}) {
    auto r = RunSv(box, {"sync", "1password"}, {{"Select vault: ", answer}});
    EXPECT_EQ(r.status, 1) << answer;
    EXPECT_THAT(r.err, HasSubstr("Select vault: Error: invalid selection\nUsage:\n")) << answer;
    EXPECT_THAT(r.err, Not(HasSubstr("Master password"))) << answer;
  }
  // With no terminal and no input, the selection has nothing to read and is invalid.
  Options no_input;
  no_input.stdin_tty = false;
  auto ended = RunSv(box, {"sync", "1password"}, {}, no_input);
  EXPECT_EQ(ended.status, 1);
  EXPECT_THAT(ended.err, HasSubstr("Error: invalid selection\n"));
}

TEST_F(SyncOnePassword, VaultListProblemsEndTheCommandBeforeThePassword) {
  Set("api", "TOKEN", "tok-123");
  struct Case {
    std::string vaults;
    bool fails;
    std::string error;
  } cases[] = {
      {"[]", false, "Error: no 1Password vaults found\n"},
      {"null", false, "Error: no 1Password vaults found\n"},
      {"[ERROR] not JSON", false, "Error: parsing vault list: "},
      {R"({"name":"Private"})", false,
       "Error: parsing vault list: json: cannot unmarshal object into the vault list of type array\n"},
      {"[]", true,
       "Error: listing 1Password vaults (are you signed in? run `op signin`): exit status 1\n"},
  };
  // The list-fails marker is never removed, so the failing case must come last.
  for (const auto& c : cases) {
    Vaults(c.vaults);
    if (c.fails) box.WriteFile(state + "/list-fails", "");
    auto r = RunSv(box, {"sync", "1password"});
    EXPECT_EQ(r.status, 1) << c.vaults;
    EXPECT_THAT(r.err, StartsWith(c.error)) << c.vaults;
    EXPECT_THAT(r.err, HasSubstr("Usage:\n  sv sync 1password [flags]\n")) << c.vaults;
    EXPECT_THAT(r.err, Not(HasSubstr("Master password"))) << c.vaults;
  }
  // Only vault list calls appear: no failure goes on to item get.
  for (const auto& call : Calls()) EXPECT_EQ(call, kList);
}

// b fails with output on both streams, which is reported whole; c dies of SIGKILL, reported as
// "signal: killed". The run still exits 0 and d is exported after both.
TEST_F(SyncOnePassword, AFailingProjectIsReportedAndTheOthersAreExported) {
  Set("a", "K", "1");
  Set("b", "K", "2");
  Set("c", "K", "3");
  Set("d", "K", "4");
  Mark("fail", "sv: b");
  Mark("kill", "sv: c");
  // Snapshot of the vault file, compared at the end.
  const std::string before = box.ReadFile(box.VaultPath());

  auto r = RunSv(box, {"sync", "1password", "--op-vault", "Team Vault"}, {kAsk});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.err, "Master password: \n"
                   "  + a: created (1 secrets)\n"
                   "  x b: op item create failed: some output\n[ERROR] could not save \"sv: b\"\n"
                   "  x c: op item create failed: signal: killed\n"
                   "  + d: created (1 secrets)\n");
  EXPECT_EQ(Note("Team Vault", "sv: d"), "K=4\n");
  EXPECT_EQ(Calls().front(), Get("sv: a", "Team Vault"));  // no vault list with --op-vault

  // An existing note whose edit fails is reported the same way.
  Mark("fail", "sv: a");
  auto edit = RunSv(box, {"sync", "1password", "--op-vault", "Team Vault", "-p", "a"}, {kAsk});
  EXPECT_EQ(edit.status, 0) << edit.screen;
  EXPECT_EQ(edit.err, "Master password: \n"
                      "  x a: op item edit failed: some output\n[ERROR] could not save \"sv: a\"\n");
  EXPECT_EQ(box.ReadFile(box.VaultPath()), before);  // the vault is never changed
}

// Each form selects web alone: the three calls are vault list, get and create.
TEST_F(SyncOnePassword, ProjectOptionTakesThePlaceOfTheGlobalOne) {
  Set("api", "TOKEN", "tok-123");
  Set("web", "KEY", "k");
  Set("work", "KEY", "k");  // the working directory's name is not consulted

  for (Argv args : {Argv{"sync", "1password", "-p", "web"}, Argv{"-p", "web", "sync", "1password"},
                    Argv{"sync", "1password", "--project=web"}}) {
    ClearCalls();
    auto r = RunSv(box, args, {kAsk});
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_THAT(r.err, HasSubstr("Master password: \n  ")) << args[0];
    EXPECT_THAT(r.err, HasSubstr(" web: ")) << args[0];
    ASSERT_EQ(Calls().size(), 3u) << args[0];
    EXPECT_EQ(Calls()[1], Get("sv: web", "Private")) << args[0];
  }

  // A project with no secrets makes no op call at all, and --op-vault removes the vault list call.
  ClearCalls();
  auto ghost = RunSv(box, {"sync", "1password", "--op-vault", "V", "--project", "ghost"}, {kAsk});
  EXPECT_EQ(ghost.status, 0) << ghost.screen;
  EXPECT_EQ(ghost.err, "Master password: \n  - ghost: no secrets, skipping\n");
  EXPECT_TRUE(Calls().empty());

  // A stray positional argument is rejected.
  auto extra = RunSv(box, {"sync", "1password", "extra"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_THAT(extra.err, StartsWith("Error: unknown command \"extra\" for \"sv sync 1password\"\n"));
}

// With no vault file, the command asks for a new password, fails, and leaves no vault file behind.
TEST_F(SyncOnePassword, AnEmptyVaultHasNoProjects) {
  auto r = RunSv(box, {"sync", "1password", "--op-vault", "V"},
                 {{"Set master password: ", "pw"}, {"Confirm master password: ", "pw"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no projects found in vault\n"));
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

TEST_F(SyncOnePassword, OpOutsideTheSearchPathIsNotRun) {
  Set("api", "TOKEN", "tok-123");
  // An op in the working directory and in a relative entry is never chosen.
  InstallOp(box.Path("op"));
  InstallOp(box.Path("bin/op"));
  // No absolute entry holds op; ".", the relative "bin" and the empty entry are each passed over.
  for (const char* path : {"/usr/bin:/bin", ".:/usr/bin:/bin", "bin:/usr/bin:/bin", ":/usr/bin:/bin"}) {
    Options opts;
    opts.env["PATH"] = path;
    auto r = RunSv(box, {"sync", "1password"}, {}, opts);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_THAT(r.err, StartsWith(kNotFound + "Usage:\n")) << path;
    EXPECT_THAT(r.screen, Not(HasSubstr("master password"))) << path;
    EXPECT_THAT(r.screen, Not(HasSubstr("Master password"))) << path;
    EXPECT_THAT(r.screen, Not(HasSubstr("vault:"))) << path;
  }
  // Every installed copy logs to the same state directory, so an empty log shows that none of them
  // ran.
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace sv::e2e
