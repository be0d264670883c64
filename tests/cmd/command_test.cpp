// The command tree's parser as users meet it: options in every form, the
// end of options, argument counts, unknown commands, help and version, and
// the exit status, over a small tree shaped like the real one.
#include "cmd/cli/command.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sv::cmd {
namespace {

// What the chosen command saw.
struct Seen {
  std::string ran;  // the command path and its arguments, "-" when nothing ran
  // format starts as "text", the same as get's flag default, so every case may expect "text"
  // unless it passes a format.
  std::string project, vault, format = "text";
  bool yes = false, keychain = false;
};

// Renders a run as the command path with each argument in brackets, so "app set [A] [-p]" shows
// both the words and where they split.
std::string describe(const Command& c, const std::vector<std::string>& args) {
  std::string out = c.CommandPath();
  for (const std::string& a : args) out += " [" + a + "]";
  return out;
}

// app: --project/-p and --vault for every command, --version/-v.
//   get KEY         exactly 1; --yes/-y, --format/-f string
//   backup [file]   at most 1
//   set KEY [VALUE] 1 or 2
//   run             at least 1; options stop at the first argument; --keychain/-k
//   list            none; a subcommand projects
//   cloud           a group of push
//   status          sets exit status 3; fail returns an error
std::unique_ptr<Command> makeTree(Seen& seen) {
  // Captures seen by reference and returns an empty Status, which the success cases see as exit
  // status 0.
  auto record = [&seen](Command& c, const std::vector<std::string>& args) -> Status {
    seen.ran = describe(c, args);
    return {};
  };
  auto root = std::make_unique<Command>("app", "A test application");
  root->version = "v9";
  // A persistent flag on the root reaches every subcommand and is listed under "Global Flags" in
  // get's usage, before or after the command's name.
  root->PersistentStringFlag(&seen.project, "project", 'p', "", "project name");
  // Shorthand 0 means none: the usage leaves the short column blank, as in "      --vault string"
  // of kGetUsage.
  root->PersistentStringFlag(&seen.vault, "vault", 0, "", "vault file path");

  // The first word of the use text is the name FindChild looks up; the rest appears in the usage
  // line, as "app get KEY [flags]".
  auto get = std::make_unique<Command>("get KEY", "Print a value");
  get->args = Args::Exact(1);
  get->BoolFlag(&seen.yes, "yes", 'y', "skip the question");
  get->StringFlag(&seen.format, "format", 'f', "text", "output format");
  get->run = record;
  root->AddCommand(std::move(get));

  auto backup = std::make_unique<Command>("backup [file]", "Back up");
  backup->args = Args::AtMost(1);
  backup->run = record;
  root->AddCommand(std::move(backup));

  auto set = std::make_unique<Command>("set KEY [VALUE]", "Set a value");
  set->args = Args::Range(1, 2);
  set->run = record;
  root->AddCommand(std::move(set));

  auto run = std::make_unique<Command>("run -- <command> [args...]", "Run a command");
  run->args = Args::AtLeast(1);
  // With interspersed off, option parsing stops at the first argument: "run python -k x" passes -k
  // on, and a "--" after that first argument is kept as an argument too.
  run->interspersed = false;
  run->BoolFlag(&seen.keychain, "keychain", 'k', "use the keychain");
  run->run = record;
  root->AddCommand(std::move(run));

  auto list = std::make_unique<Command>("list", "List keys");
  // list takes no arguments but has a child, so an extra word is reported as an unknown command
  // for "app list" rather than as an argument count.
  list->args = Args::None();
  list->run = record;
  auto projects = std::make_unique<Command>("projects", "List projects");
  projects->args = Args::None();
  projects->run = record;
  list->AddCommand(std::move(projects));
  root->AddCommand(std::move(list));

  // cloud has no run of its own, so naming it alone prints its help instead of running anything.
  auto cloud = std::make_unique<Command>("cloud", "Cloud sync");
  auto push = std::make_unique<Command>("push", "Push");
  push->args = Args::None();
  push->run = record;
  cloud->AddCommand(std::move(push));
  root->AddCommand(std::move(cloud));

  auto status = std::make_unique<Command>("status", "Ends with status 3");
  // Captures record by value; setting 3 and then succeeding makes Execute return 3.
  status->run = [record](Command& c, const std::vector<std::string>& args) -> Status {
    c.SetExitStatus(3);
    return record(c, args);
  };
  root->AddCommand(std::move(status));

  auto fail = std::make_unique<Command>("fail", "Fails after setting a status");
  // Sets a status and then fails, so the tests can check that an error ends with 1 and drops the
  // status set earlier.
  fail->run = [](Command& c, const std::vector<std::string>&) -> Status {
    c.SetExitStatus(3);
    return Fail("it broke: cause");
  };
  root->AddCommand(std::move(fail));
  return root;
}

// The exit status and both captured streams of one Execute call, with what the chosen command saw.
struct Outcome {
  int status;
  std::string out, err;
  Seen seen;
};

// Builds a fresh tree for each call because the flags write straight into r.seen; a shared tree
// would carry values over from the last case.
Outcome execute(const std::vector<std::string>& args) {
  Outcome r;
  // Set before the tree is built so that a case where no run function was reached still reads "-".
  r.seen.ran = "-";
  auto root = makeTree(r.seen);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Stdout and stderr are captured around Execute alone, so help, version and error text land in
  // out and err.
  r.status = root->Execute(args);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

// Joins the arguments with single spaces for SCOPED_TRACE; an empty list gives "".
std::string join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Each case lists only the fields it changes; the rest keep the struct defaults of no project,
// "text" format and both switches off.
TEST(CommandParser, OptionsInEveryFormReachTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string ran, project = "", format = "text";
    bool yes = false, keychain = false;
  } cases[] = {
      {{"get", "KEY"}, "app get [KEY]"},
      {{"get", "-yf", "json", "KEY"}, "app get [KEY]", "", "json", true},
      {{"get", "-yfjson", "KEY"}, "app get [KEY]", "", "json", true},
      {{"get", "-f=json", "KEY"}, "app get [KEY]", "", "json"},
      {{"get", "KEY", "--format=json"}, "app get [KEY]", "", "json"},
      {{"get", "--format", "a=b", "KEY"}, "app get [KEY]", "", "a=b"},
      {{"get", "--format=", "KEY"}, "app get [KEY]", "", ""},
      {{"get", "-f", "-y", "KEY"}, "app get [KEY]", "", "-y"},  // a value may look like an option
      {{"get", "--yes=true", "KEY"}, "app get [KEY]", "", "text", true},
      {{"get", "-y", "--yes=false", "KEY"}, "app get [KEY]", "", "text", false},
      {{"get", "-y=false", "KEY"}, "app get [KEY]", "", "text", false},
      {{"get", "-y=1", "KEY"}, "app get [KEY]", "", "text", true},
      {{"get", "--yes=F", "KEY"}, "app get [KEY]", "", "text", false},
      // Inherited options, before and after the command's name.
      {{"-p", "billing", "get", "KEY"}, "app get [KEY]", "billing"},
      {{"--project=billing", "get", "KEY"}, "app get [KEY]", "billing"},
      {{"get", "KEY", "-pbilling"}, "app get [KEY]", "billing"},
      {{"-p", "list", "get", "KEY"}, "app get [KEY]", "list"},  // a value is never a command
      // The end of options.
      {{"get", "--", "-KEY"}, "app get [-KEY]"},
      {{"set", "A", "--", "-p"}, "app set [A] [-p]"},
      // Options of run stop at its first argument; all after it is passed on.
      {{"run", "python", "-k", "x"}, "app run [python] [-k] [x]"},
      {{"run", "-k", "-p", "web", "python", "-k", "--help"}, "app run [python] [-k] [--help]", "web", "text",
       false, true},
      {{"run", "--", "python", "-k"}, "app run [python] [-k]"},
      {{"run", "npm", "test", "--", "--watch"}, "app run [npm] [test] [--] [--watch]"},
      {{"run", "python", "--", "x"}, "app run [python] [--] [x]"},
      {{"run", "-p", "web", "--", "make", "--", "x"}, "app run [make] [--] [x]", "web"},
      // Subcommands.
      {{"list"}, "app list"},
      {{"list", "projects"}, "app list projects"},
      {{"-p", "x", "cloud", "push"}, "app cloud push", "x"},
  };
  for (const Case& c : cases) {
    Outcome r = execute(c.args);
    SCOPED_TRACE(join(c.args));
    // A success prints nothing on stderr, and every field the flags could touch is compared, so a
    // value landing in the wrong flag shows up.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.seen.ran, c.ran);
    EXPECT_EQ(r.seen.project, c.project);
    EXPECT_EQ(r.seen.format, c.format);
    EXPECT_EQ(r.seen.yes, c.yes);
    EXPECT_EQ(r.seen.keychain, c.keychain);
    EXPECT_EQ(r.status, 0);
  }
}

// Usage text of get, as its errors print it.
const std::string kGetUsage =
    "Usage:\n"
    "  app get KEY [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --format string   output format (default \"text\")\n"
    "  -h, --help            help for get\n"
    "  -y, --yes             skip the question\n"
    "\n"
    "Global Flags:\n"
    "  -p, --project string   project name\n"
    "      --vault string     vault file path\n";

// Every failure prints "Error: " and the message, then the usage of the command that failed, then
// a blank line, writes nothing on stdout, runs nothing and ends with 1.
TEST(CommandParser, ErrorsPrintTheMessageAndTheUsageAndEndWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string command;  // whose usage follows
  } cases[] = {
      {{"get", "--bogus", "KEY"}, "unknown flag: --bogus", "get"},
      {{"--bogus", "get", "KEY"}, "unknown flag: --bogus", "get"},
      {{"get", "-x", "KEY"}, "unknown shorthand flag: 'x' in -x", "get"},
      {{"get", "-yx", "KEY"}, "unknown shorthand flag: 'x' in -yx", "get"},
      {{"get", "KEY", "--version"}, "unknown flag: --version", "get"},  // the root's alone
      {{"get", "KEY", "--format"}, "flag needs an argument: --format", "get"},
      {{"get", "KEY", "-f"}, "flag needs an argument: 'f' in -f", "get"},
      {{"get", "KEY", "-yf"}, "flag needs an argument: 'f' in -f", "get"},
      {{"get", "KEY", "-p"}, "flag needs an argument: 'p' in -p", "get"},
      {{"get", "KEY", "--vault"}, "flag needs an argument: --vault", "get"},
      {{"get", "--yes=maybe", "KEY"},
       "invalid argument \"maybe\" for \"--yes\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax",
       "get"},
      {{"get", "-y=", "KEY"},
       "invalid argument \"\" for \"-y\" flag: strconv.ParseBool: parsing \"\": invalid syntax", "get"},
      {{"get"}, "accepts 1 arg(s), received 0", "get"},
      {{"get", "A", "B"}, "accepts 1 arg(s), received 2", "get"},
      {{"backup", "a", "b"}, "accepts at most 1 arg(s), received 2", "backup"},
      {{"run"}, "requires at least 1 arg(s), only received 0", "run"},
      {{"run", "-k"}, "requires at least 1 arg(s), only received 0", "run"},
      {{"set"}, "accepts between 1 and 2 arg(s), received 0", "set"},
      {{"set", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3", "set"},
      {{"list", "extra"}, "unknown command \"extra\" for \"app list\"", "list"},
      {{"list", "projects", "x"}, "unknown command \"x\" for \"app list projects\"", "list projects"},
      {{"cloud", "push", "--", "x"}, "unknown command \"x\" for \"app cloud push\"", "cloud push"},
      {{"fail"}, "it broke: cause", "fail"},
  };
  for (const Case& c : cases) {
    Outcome r = execute(c.args);
    SCOPED_TRACE(join(c.args));
    // A second tree just to fetch the expected usage text, so the walk below does not touch the
    // tree that ran.
    Seen unused;
    auto tree = makeTree(unused);
    Command* cmd = tree.get();
    // Walks the space-separated command path one word at a time through FindChild: "list projects"
    // finds list, then projects under it.
    for (std::string rest = c.command; !rest.empty();) {
      auto space = rest.find(' ');
      cmd = cmd->FindChild(rest.substr(0, space));
      rest = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(r.err, "Error: " + c.error + "\n" + cmd->UsageText() + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.seen.ran, "-");
    EXPECT_EQ(r.status, 1);
  }
  // The loop compares against UsageText itself; this check also pins the literal text so a change
  // in the usage format is caught.
  EXPECT_EQ(execute({"get"}).err, "Error: accepts 1 arg(s), received 0\n" + kGetUsage + "\n");
}

// An unknown word at a level that only groups children prints a hint to run that level's help
// instead of a usage block; the first unknown word is the one named.
TEST(CommandParser, UnknownCommandsNameTheirParent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"frob"}, "Error: unknown command \"frob\" for \"app\"\nRun 'app --help' for usage.\n"},
      {{"-p", "x", "frob", "get"}, "Error: unknown command \"frob\" for \"app\"\nRun 'app --help' for usage.\n"},
      {{"cloud", "frob"},
       "Error: unknown command \"frob\" for \"app cloud\"\nRun 'app cloud --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    Outcome r = execute(c.args);
    SCOPED_TRACE(join(c.args));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CommandParser, HelpAndVersionPrintInsteadOfRunning) {
  Seen unused;
  auto tree = makeTree(unused);
  // The expected help texts come from a separate tree; the assert below ties get's help to its
  // short description, a blank line and kGetUsage.
  const std::string root_help = tree->HelpText();
  const std::string get_help = tree->FindChild("get")->HelpText();
  const std::string cloud_help = tree->FindChild("cloud")->HelpText();
  ASSERT_EQ(get_help, "Print a value\n\n" + kGetUsage);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, root_help},
      {{"--help"}, root_help},
      {{"--version"}, "app version v9\n"},
      {{"-v"}, "app version v9\n"},
      {{"-p", "x", "-v"}, "app version v9\n"},
      {{"get", "--help"}, get_help},
      {{"get", "-h", "A", "B", "C"}, get_help},  // before the argument count
      {{"get", "-yh"}, get_help},
      {{"cloud"}, cloud_help},
      {{"-p", "x", "cloud"}, cloud_help},
  };
  for (const Case& c : cases) {
    Outcome r = execute(c.args);
    SCOPED_TRACE(join(c.args));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.seen.ran, "-");
    EXPECT_EQ(r.status, 0);
  }
}

// A command that succeeds returns whatever status it set, with nothing on stderr.
TEST(CommandParser, ACommandMaySetItsExitStatus) {
  Outcome r = execute({"status", "x"});
  EXPECT_EQ(r.seen.ran, "app status [x]");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  // An error ends with 1 whatever was set before it.
  EXPECT_EQ(execute({"fail"}).status, 1);
}

TEST(CommandParser, IntegerOptionsTakeDecimalsAndRefuseTheRest) {
  struct Case {
    std::vector<std::string> args;
    int want;           // when it parses
    std::string error;  // else the message
  };
  // 2147483648 is one past the largest 32-bit int, so it fails as out of range rather than as bad
  // syntax; a leading plus or minus sign is accepted.
  const Case cases[] = {
      {{}, 7777, ""},
      {{"--port", "8080"}, 8080, ""},
      {{"--port=-1"}, -1, ""},
      {{"-P", "+9"}, 9, ""},
      {{"--port", "abc"}, 0,
       "invalid argument \"abc\" for \"--port\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"-P", "12x"}, 0,
       "invalid argument \"12x\" for \"-P\" flag: strconv.ParseInt: parsing \"12x\": invalid syntax"},
      {{"--port", "2147483648"}, 0,
       "invalid argument \"2147483648\" for \"--port\" flag: strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {{"--port="}, 0,
       "invalid argument \"\" for \"--port\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Command cmd("serve", "serve");
    // port starts at 0, so the empty case reading 7777 shows the flag's default is written into
    // it.
    int port = 0;
    cmd.IntFlag(&port, "port", 'P', 7777, "port to listen on");
    cmd.run = [](Command&, const std::vector<std::string>&) -> Status { return {}; };
    testing::internal::CaptureStderr();
    int status = cmd.Execute(c.args);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(port, c.want);
    } else {
      EXPECT_EQ(status, 1);
      // Only the first line of stderr is compared, since the usage text follows the message.
      EXPECT_EQ(err.substr(0, err.find('\n')), "Error: " + c.error);
    }
  }
  Command shown("serve", "serve");
  int port = 0;
  // Without a shorthand the usage shows a blank short column, the type name int and the default in
  // parentheses.
  shown.IntFlag(&port, "port", 0, 7777, "port to listen on");
  EXPECT_NE(shown.UsageText().find("      --port int   port to listen on (default 7777)\n"),
            std::string::npos)
      << shown.UsageText();
}

// Children added by name are made when a run or a lookup names them, and
// all of them when help lists them, in the same order as children made at
// once.
TEST(CommandParser, ChildrenAddedByNameAreMadeWhenNamed) {
  // Records the name of each child whose factory ran, to show which children were built and when.
  std::vector<std::string> made;
  Seen seen;
  auto lazyTree = [&] {
    auto root = std::make_unique<Command>("app", "A test application");
    root->version = "v9";
    root->PersistentStringFlag(&seen.project, "project", 'p', "", "project name");
    // Added as zap, get, add; the help check below shows they are listed as add, get, zap, not in
    // the order added or made.
    for (std::string use : {"zap", "get KEY", "add"}) {
      std::string name = use.substr(0, use.find(' '));
      root->AddCommand(name, [&made, &seen, use, name] {
        made.push_back(name);
        auto c = std::make_unique<Command>(use, "the " + name + " command");
        c->run = [&seen](Command& cmd, const std::vector<std::string>& args) -> Status {
          seen.ran = describe(cmd, args);
          return {};
        };
        return c;
      });
    }
    return root;
  };
  ::testing::internal::CaptureStdout();
  // Running get builds get alone; the other two factories never run.
  EXPECT_EQ(lazyTree()->Execute({"-p", "x", "get", "K"}), 0);
  EXPECT_EQ(seen.ran, "app get [K]");
  EXPECT_EQ(made, std::vector<std::string>{"get"});

  made.clear();
  // --version is handled by the root, so no child is made.
  EXPECT_EQ(lazyTree()->Execute({"--version"}), 0);
  EXPECT_TRUE(made.empty());

  auto lazy = lazyTree();
  // Makes zap first, out of line with the help order, before HelpText makes the other two.
  lazy->FindChild("zap");
  const std::string help = lazy->HelpText();
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(help.find("  add         the add command\n  get         the get command\n"
                      "  zap         the zap command\n"),
            std::string::npos)
      << help;
  // After help every child has been made, all three at once, and a name never added still finds
  // nothing.
  EXPECT_EQ(lazy->Children().size(), 3u);
  EXPECT_EQ(lazy->FindChild("nope"), nullptr);
}

}  // namespace
}  // namespace sv::cmd
