// A small command tree: nested commands, local and inherited options with
// short forms, argument-count rules, generated help and usage texts. Built
// once at start-up and used from the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace sv::cmd {

struct Flag {
  enum class Kind { Bool, String, Int, StringList };
  std::string name;     // long form without the dashes
  char shorthand = 0;   // 0 when there is none
  Kind kind = Kind::Bool;
  std::string def;      // default text, shown in help for string options
  std::string usage;
  bool* bool_value = nullptr;
  std::string* string_value = nullptr;
  int* int_value = nullptr;
  std::vector<std::string>* list_value = nullptr;  // each use adds one

  bool TakesValue() const { return kind != Kind::Bool; }
};

// Argument-count rules, checked before a command runs.
struct Args {
  enum class Kind { Any, None, Exact, AtMost, AtLeast, Range, Unchecked };
  Kind kind = Kind::Any;
  int min = 0;
  int max = 0;
  static Args Any() { return {Kind::Any}; }
  static Args None() { return {Kind::None}; }
  static Args Exact(int n) { return {Kind::Exact, n, n}; }
  static Args AtMost(int n) { return {Kind::AtMost, 0, n}; }
  static Args AtLeast(int n) { return {Kind::AtLeast, n, 0}; }
  static Args Range(int lo, int hi) { return {Kind::Range, lo, hi}; }
  static Args Unchecked() { return {Kind::Unchecked}; }
};

class Command;
using RunFunc = std::function<Status(Command&, const std::vector<std::string>&)>;

class Command {
 public:
  std::string use;          // "set KEY [VALUE]"; the first word is the name
  std::string short_help;
  std::string long_help;
  std::string example;
  std::string version;      // root only: enables --version / -v
  Args args;
  RunFunc run;              // empty for groups, which print their help
  // When false, parsing stops at the first positional argument and
  // everything after it is passed on untouched (`run python -k x`).
  bool interspersed = true;
  // Left out of help and completion lists: for the completion scripts' own use.
  bool hidden = false;

  Command(std::string use_line, std::string short_text)
      : use(std::move(use_line)), short_help(std::move(short_text)) {}

  Command& AddCommand(std::unique_ptr<Command> child);
  // A child made only when it is looked up by name or the children are
  // listed: a run builds the one command it names, not the whole tree.
  // `name` must be the first word of the child's use line.
  Command& AddCommand(std::string name, std::function<std::unique_ptr<Command>()> make);
  void BoolFlag(bool* target, std::string name, char shorthand, std::string usage);
  void StringFlag(std::string* target, std::string name, char shorthand, std::string def,
                  std::string usage);
  void IntFlag(int* target, std::string name, char shorthand, int def, std::string usage);
  // A string option that may be given more than once; each value is kept.
  void StringListFlag(std::vector<std::string>* target, std::string name, char shorthand, std::string usage);
  // Options inherited by every command below this one.
  void PersistentStringFlag(std::string* target, std::string name, char shorthand,
                            std::string def, std::string usage);

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  std::string UsageText() const;
  std::string HelpText() const;

  Command* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& Children() const;
  Command* FindChild(const std::string& name) const;
  // Local options first, then the inherited ones, each sorted by name.
  std::vector<const Flag*> LocalFlags() const;
  std::vector<const Flag*> InheritedFlags() const;

  // Called by a run function that succeeds but must end the program with
  // another status than 0 (scan, when it has findings). An error returned
  // by the run function still ends it with 1.
  void SetExitStatus(int status) { exit_status_ = status; }

  // Parses args (without the program name), runs the chosen command and
  // prints errors the way users see them. Returns the exit status: 1 after
  // an error, else what the command set (0 unless it set one).
  int Execute(const std::vector<std::string>& args);

 private:
  template <class Match>
  Flag* FindFlag(Match match);
  Flag* LookupFlag(const std::string& name);
  Flag* LookupShorthand(char c);
  Status ParseFlags(std::vector<std::string>& args, std::vector<std::string>& positional);
  Status CheckArgs(const std::vector<std::string>& positional) const;

  struct Pending {
    std::string name;
    std::function<std::unique_ptr<Command>()> make;
  };
  Command* Build(std::vector<Pending>::iterator pending) const;
  bool HasChildren() const { return !children_.empty() || !pending_.empty(); }

  Command* parent_ = nullptr;
  // Both change when a pending child is made, which a const lookup may do;
  // the tree is used from the main thread only.
  mutable std::vector<std::unique_ptr<Command>> children_;  // sorted by name
  mutable std::vector<Pending> pending_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::unique_ptr<Flag>> persistent_flags_;
  bool help_ = false;
  bool version_flag_ = false;
  int exit_status_ = 0;
};

}  // namespace sv::cmd
