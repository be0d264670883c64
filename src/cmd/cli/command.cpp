/*
 * Implements a small command-line tree in which options write through pointers into caller-owned
 * variables, children stay sorted by name, and children registered with a factory are built only
 * when a lookup or a listing needs them. Execute first walks the arguments to pick a command,
 * skipping options and the values of value-taking ones. The chosen command then parses its
 * options, answers help or version, checks the positional count and calls its run function.
 * Options are found on the command itself, then in the persistent options of it and each ancestor,
 * nearest first. Help and usage texts are generated from the same tree and option lists.
 */
#include "cmd/cli/command.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cmd/cli/output.hpp"
#include "util/text.hpp"

namespace sv::cmd {
namespace {

// Left column of an option's help line: "  -o, --name" when it has a short form, else six spaces
// before "--name" so long names line up under those with one, then the value type word; Bool
// options get none.
std::string FlagLeft(const Flag& f) {
  std::string left = f.shorthand ? std::string("  -") + f.shorthand + ", --" : "      --";
  left += f.name;
  if (f.kind == Flag::Kind::String) left += " string";
  if (f.kind == Flag::Kind::StringList) left += " stringArray";
  if (f.kind == Flag::Kind::Int) left += " int";
  return left;
}

// Two passes: the widest left column is found first, then each line is padded to it and followed
// by three spaces and the usage. A default is shown only for a String option with a non-empty one,
// quoted, or an Int option whose default text is not "0"; Bool and StringList options never show
// one.
std::string FlagUsages(const std::vector<const Flag*>& flags) {
  size_t width = 0;
  for (const Flag* f : flags) width = std::max(width, FlagLeft(*f).size());
  std::string out;
  for (const Flag* f : flags) {
    std::string left = FlagLeft(*f);
    out += left + std::string(width - left.size(), ' ') + "   " + f->usage;
    if (f->kind == Flag::Kind::String && !f->def.empty()) out += " (default " + Quote(f->def) + ")";
    if (f->kind == Flag::Kind::Int && f->def != "0") out += " (default " + f->def + ")";
    out += "\n";
  }
  return out;
}

// Builds the count error for CheckArgs; Any, None and Unchecked get an empty text, as CheckArgs
// never reports a count failure for them.
std::string CountMessage(const Args& a, size_t n) {
  std::string got = std::to_string(n);
  switch (a.kind) {
    case Args::Kind::Exact:
      return "accepts " + std::to_string(a.min) + " arg(s), received " + got;
    case Args::Kind::AtMost:
      return "accepts at most " + std::to_string(a.max) + " arg(s), received " + got;
    case Args::Kind::AtLeast:
      return "requires at least " + std::to_string(a.min) + " arg(s), only received " + got;
    case Args::Kind::Range:
      return "accepts between " + std::to_string(a.min) + " and " + std::to_string(a.max) +
             " arg(s), received " + got;
    default:
      return "";
  }
}

// A boolean option's value in the spellings Go's strconv.ParseBool takes,
// whose message a refused one carries; `shown` is the option as typed.
Status setBool(const Flag& f, const std::string& value, const std::string& shown) {
  static const std::set<std::string> yes = {"1", "t", "T", "TRUE", "true", "True"};
  static const std::set<std::string> no = {"0", "f", "F", "FALSE", "false", "False"};
  // A value outside both sets, such as "yes", is refused before the target is touched, so it keeps
  // its earlier value.
  if (!yes.contains(value) && !no.contains(value)) {
    return Fail("invalid argument " + Quote(value) + " for " + Quote(shown) +
                " flag: strconv.ParseBool: parsing " + Quote(value) + ": invalid syntax");
  }
  *f.bool_value = yes.contains(value);
  return {};
}

// A value option's value; an integer in the decimal spellings Go's
// strconv.ParseInt takes, whose message a refused one carries.
Status setValue(const Flag& f, const std::string& value, const std::string& shown) {
  // String values overwrite the target and list values are appended, neither checked; only Int
  // options reach the parsing below.
  if (f.kind == Flag::Kind::String) {
    *f.string_value = value;
    return {};
  }
  if (f.kind == Flag::Kind::StringList) {
    f.list_value->push_back(value);
    return {};
  }
  auto refuse = [&](const char* why) {
    return Fail("invalid argument " + Quote(value) + " for " + Quote(shown) +
                " flag: strconv.ParseInt: parsing " + Quote(value) + ": " + why);
  };
  // Index of the first digit: one past a leading sign.
  size_t digits = value.starts_with('-') || value.starts_with('+') ? 1 : 0;
  // An empty value or a bare sign has no digits; this also keeps value[0] below in range.
  if (digits == value.size()) return refuse("invalid syntax");
  long long n = 0;
  for (size_t i = digits; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return refuse("invalid syntax");
    n = n * 10 + (value[i] - '0');
    // The magnitude is capped at 2147483648 while it grows, so n never overflows and only a
    // negative sign can keep that one extra value.
    if (n > 2147483648LL) return refuse("value out of range");
  }
  if (value[0] == '-') n = -n;
  // A positive 2147483648 fails here, while "-2147483648" became -2147483648, the int minimum, and
  // passes; a leading '+' is accepted and left positive.
  if (n > 2147483647LL) return refuse("value out of range");
  *f.int_value = static_cast<int>(n);
  return {};
}

// The first word of a use line, without a copy.
std::string_view nameOf(const std::string& use) { return std::string_view(use).substr(0, use.find(' ')); }

}  // namespace

// Inserts after any child whose name sorts at or before the new one, keeping children_ sorted by
// first word; equal names keep insertion order. Returns this command so calls can be chained.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  auto at = std::upper_bound(children_.begin(), children_.end(), nameOf(child->use),
                             [](std::string_view name, const auto& c) { return name < nameOf(c->use); });
  children_.insert(at, std::move(child));
  return *this;
}

// Only records the name and factory; the child is made by FindChild or Children, so until then it
// has no parent and its options are unknown.
Command& Command::AddCommand(std::string name, std::function<std::unique_ptr<Command>()> make) {
  pending_.push_back({std::move(name), std::move(make)});
  return *this;
}

// The factory is moved out before its entry is erased, because erasing destroys the entry. The new
// child is then inserted into the sorted list like an eager one; the returned pointer stays owned
// by children_.
Command* Command::Build(std::vector<Pending>::iterator pending) const {
  auto make = std::move(pending->make);
  pending_.erase(pending);
  std::unique_ptr<Command> child = make();
  Command* built = child.get();
  const_cast<Command*>(this)->AddCommand(std::move(child));
  return built;
}

// Builds every pending child, front to back, before returning, so the list is complete and sorted;
// each Build erases the entry it starts from.
const std::vector<std::unique_ptr<Command>>& Command::Children() const {
  while (!pending_.empty()) Build(pending_.begin());
  return children_;
}

void Command::BoolFlag(bool* target, std::string name, char shorthand, std::string usage) {
  flags_.push_back(std::make_unique<Flag>(
      Flag{std::move(name), shorthand, Flag::Kind::Bool, "", std::move(usage), target, nullptr}));
}

// The target gets the default at registration, so it holds that value when the option is never
// given; the target must outlive the command.
void Command::StringFlag(std::string* target, std::string name, char shorthand, std::string def,
                         std::string usage) {
  *target = def;
  flags_.push_back(std::make_unique<Flag>(Flag{std::move(name), shorthand, Flag::Kind::String,
                                               std::move(def), std::move(usage), nullptr, target}));
}

// The default is kept as decimal text for help, where FlagUsages hides "0".
void Command::IntFlag(int* target, std::string name, char shorthand, int def, std::string usage) {
  *target = def;
  auto flag = std::make_unique<Flag>(Flag{std::move(name), shorthand, Flag::Kind::Int,
                                          std::to_string(def), std::move(usage), nullptr, nullptr});
  flag->int_value = target;
  flags_.push_back(std::move(flag));
}

// The target is emptied at registration; each later use of the option appends one value.
void Command::StringListFlag(std::vector<std::string>* target, std::string name, char shorthand,
                             std::string usage) {
  target->clear();
  auto flag = std::make_unique<Flag>(
      Flag{std::move(name), shorthand, Flag::Kind::StringList, "", std::move(usage), nullptr, nullptr});
  flag->list_value = target;
  flags_.push_back(std::move(flag));
}

// Kept apart from flags_: LocalFlags lists it here, and InheritedFlags and FindFlag reach it from
// every descendant.
void Command::PersistentStringFlag(std::string* target, std::string name, char shorthand,
                                   std::string def, std::string usage) {
  *target = def;
  persistent_flags_.push_back(
      std::make_unique<Flag>(Flag{std::move(name), shorthand, Flag::Kind::String, std::move(def),
                                  std::move(usage), nullptr, target}));
}

std::string Command::Name() const {
  auto space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

// Names from the root down, joined by spaces: a child "set KEY" under a root "app" gives "app
// set".
std::string Command::CommandPath() const {
  return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

// The full use line after the parent's path, e.g. "app set KEY [VALUE] [flags]", with "[flags]"
// only when the command has local or inherited options.
std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (!LocalFlags().empty() || !InheritedFlags().empty()) line += " [flags]";
  return line;
}

// Built children are matched by the first word of their use line; otherwise the first pending
// entry with that registered name is built, and only that one. Returns null when neither matches.
Command* Command::FindChild(const std::string& name) const {
  for (const auto& c : children_) {
    if (nameOf(c->use) == name) return c.get();
  }
  for (auto p = pending_.begin(); p != pending_.end(); ++p) {
    if (p->name == name) return Build(p);
  }
  return nullptr;
}

// Both the plain and the persistent options of this command, merged and sorted by long name.
std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  for (const auto& f : persistent_flags_) out.push_back(f.get());
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return out;
}

// Persistent options of each ancestor; one is left out when this command has a plain option of the
// same name, which FindFlag would find first.
std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> out;
  for (Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_flags_) {
      bool shadowed = std::any_of(flags_.begin(), flags_.end(),
                                  [&](const auto& own) { return own->name == f->name; });
      if (!shadowed) out.push_back(f.get());
    }
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return out;
}

// Sections in order: usage lines, examples, visible children, options, inherited options and a
// closing hint; listing the children builds any pending ones.
std::string Command::UsageText() const {
  std::string out = "Usage:\n";
  if (run) out += "  " + UseLine() + "\n";
  const auto& children = Children();
  if (!children.empty()) out += "  " + CommandPath() + " [command]\n";
  if (!example.empty()) out += "\nExamples:\n" + example + "\n";
  if (!children.empty()) {
    size_t width = 11;  // short names still line up in a column
    // Hidden children count as width 0, so they never widen the column.
    for (const auto& c : children) width = std::max(width, c->hidden ? 0 : c->Name().size());
    out += "\nAvailable Commands:\n";
    for (const auto& c : children) {
      if (c->hidden) continue;
      // The padding is the column width minus the name's length plus one, so at least one space
      // separates name and text.
      out += "  " + c->Name() + std::string(width - c->Name().size() + 1, ' ') + c->short_help + "\n";
    }
  }
  // Help (and the version at the root) are options of every command.
  Flag help{"help", 'h', Flag::Kind::Bool, "", "help for " + Name()};
  // These two live only for this call; their addresses go into local and are used by FlagUsages
  // before returning.
  Flag ver{"version", 'v', Flag::Kind::Bool, "", "version for " + Name()};
  std::vector<const Flag*> local = LocalFlags();
  local.push_back(&help);
  if (!version.empty()) local.push_back(&ver);
  // Sorted again since help and version were appended after LocalFlags sorted.
  std::sort(local.begin(), local.end(), [](auto* a, auto* b) { return a->name < b->name; });
  out += "\nFlags:\n" + FlagUsages(local);
  if (auto inherited = InheritedFlags(); !inherited.empty()) {
    out += "\nGlobal Flags:\n" + FlagUsages(inherited);
  }
  if (!children.empty()) {
    out += "\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

// Long help is preferred to short help; it is trimmed and followed by a blank line and the usage
// text.
std::string Command::HelpText() const {
  std::string desc = long_help.empty() ? short_help : long_help;
  return TrimSpace(desc) + "\n\n" + UsageText();
}

// This command's own options, then the inherited ones of every ancestor.
template <class Match>
Flag* Command::FindFlag(Match match) {
  for (auto& f : flags_) {
    if (match(*f)) return f.get();
  }
  // Starts at this command, so its own persistent options come before each ancestor's, nearest
  // first.
  for (Command* c = this; c; c = c->parent_) {
    for (auto& f : c->persistent_flags_) {
      if (match(*f)) return f.get();
    }
  }
  return nullptr;
}

Flag* Command::LookupFlag(const std::string& name) {
  return FindFlag([&](const Flag& f) { return f.name == name; });
}

Flag* Command::LookupShorthand(char s) {
  return FindFlag([&](const Flag& f) { return f.shorthand == s; });
}

// One pass over the arguments: options write their targets as they are met, and everything else is
// appended to positional. Help and version are answered before any lookup, so they need no
// registered option; -h is always help, while -v is version only when no option has v as its short
// form.
Status Command::ParseFlags(std::vector<std::string>& args, std::vector<std::string>& positional) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Past the first argument of such a command, a "--" too belongs to
    // what is passed on (`run make -- x`).
    if (!interspersed && !positional.empty()) {
      // Everything from here on, options and "--" included, goes to positional unparsed.
      positional.insert(positional.end(), args.begin() + i, args.end());
      return {};
    }
    // The "--" itself is dropped; all after it is positional.
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + i + 1, args.end());
      return {};
    }
    // Long form: "--name" or "--name=value", split at the first '='.
    if (a.size() > 2 && a.starts_with("--")) {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      if (name == "help") {
        help_ = true;
        continue;
      }
      if (name == "version" && !version.empty()) {
        version_flag_ = true;
        continue;
      }
      Flag* f = LookupFlag(name);
      if (!f) return Fail("unknown flag: --" + name);
      // A Bool option never takes the next argument: "--flag false" sets it and leaves "false" as
      // a positional.
      if (f->kind == Flag::Kind::Bool) {
        if (value) {
          SV_TRY(setBool(*f, *value, "--" + name));
        } else {
          *f->bool_value = true;
        }
      } else {
        // Without '=', the next argument is the value whatever it looks like: "--name -x" sets the
        // value to "-x".
        if (!value) {
          if (i + 1 >= args.size()) return Fail("flag needs an argument: --" + name);
          value = args[++i];
        }
        SV_TRY(setValue(*f, *value, "--" + name));
      }
      continue;
    }
    // Short forms may be grouped: in "-ab" each Bool letter is set in turn. A lone "-" is not an
    // option and becomes positional.
    if (a.size() > 1 && a[0] == '-') {
      for (size_t k = 1; k < a.size(); ++k) {
        char s = a[k];
        if (s == 'h') {
          help_ = true;
          continue;
        }
        Flag* f = LookupShorthand(s);
        if (!f && s == 'v' && !version.empty()) {
          version_flag_ = true;
          continue;
        }
        if (!f) return Fail(std::string("unknown shorthand flag: '") + s + "' in " + a);
        if (f->kind == Flag::Kind::Bool) {
          // "-b=false" sets a Bool from the text after '=' and ends the group.
          if (k + 1 < a.size() && a[k + 1] == '=') {
            SV_TRY(setBool(*f, a.substr(k + 2), std::string("-") + s));
            break;
          }
          *f->bool_value = true;
          continue;
        }
        // A value-taking letter takes the rest of the group as its value: "-ofile" and "-o=file"
        // both give "file", while a trailing "-o" takes the next argument. "-o=" sets the empty
        // string, since the '=' keeps the letter from being last.
        std::string value = a.substr(k + 1);
        if (!value.empty() && value[0] == '=') value = value.substr(1);
        if (value.empty() && k + 1 == a.size()) {
          if (i + 1 >= args.size()) {
            return Fail(std::string("flag needs an argument: '") + s + "' in -" + s);
          }
          value = args[++i];
        }
        SV_TRY(setValue(*f, value, std::string("-") + s));
        break;
      }
      continue;
    }
    positional.push_back(a);
  }
  return {};
}

// None reports any positional as an unknown command name; Any, Unchecked and other kinds accept
// every count. E.g. Range(1, 2) with three arguments fails with "accepts between 1 and 2 arg(s),
// received 3".
Status Command::CheckArgs(const std::vector<std::string>& positional) const {
  const size_t n = positional.size();
  bool ok = true;
  switch (args.kind) {
    case Args::Kind::None:
      if (n > 0) return Fail("unknown command " + Quote(positional[0]) + " for " + Quote(CommandPath()));
      break;
    case Args::Kind::Exact: ok = n == static_cast<size_t>(args.min); break;
    case Args::Kind::AtMost: ok = n <= static_cast<size_t>(args.max); break;
    case Args::Kind::AtLeast: ok = n >= static_cast<size_t>(args.min); break;
    case Args::Kind::Range:
      ok = n >= static_cast<size_t>(args.min) && n <= static_cast<size_t>(args.max);
      break;
    default: break;
  }
  if (!ok) return Fail(CountMessage(args, n));
  return {};
}

// Two phases: the command is chosen while options pass through to rest, then the chosen command
// alone parses them, so option lookups reach only its own and inherited options.
int Command::Execute(const std::vector<std::string>& argv) {
  // Find the command first, skipping options (and the values of string
  // options), so options may stand before or after the command names.
  Command* cmd = this;
  // The arguments without the command names, in their original order.
  std::vector<std::string> rest;
  bool searching = true;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Once the search has ended, or at "--", the remainder is copied untouched for ParseFlags.
    if (!searching || a == "--") {
      rest.insert(rest.end(), argv.begin() + i, argv.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      rest.push_back(a);
      Flag* f = nullptr;
      // Only a separate-value spelling is looked up ("--name" without '=', or a lone "-x"),
      // against the command found so far; its value is copied along so it is not taken for a
      // command name.
      if (a.starts_with("--") && a.find('=') == std::string::npos) {
        f = cmd->LookupFlag(a.substr(2));
      } else if (!a.starts_with("--") && a.size() == 2) {
        f = cmd->LookupShorthand(a[1]);
      }
      if (f && f->TakesValue() && i + 1 < argv.size()) rest.push_back(argv[++i]);
      continue;
    }
    if (Command* child = cmd->FindChild(a)) {
      cmd = child;
      continue;
    }
    // A word that names no child becomes the first positional of a leaf or of a group that runs
    // itself, and ends the search; a group without run reports it as unknown.
    if (!cmd->HasChildren() || cmd->run) {
      searching = false;
      rest.push_back(a);
      continue;
    }
    Err("Error: unknown command " + Quote(a) + " for " + Quote(cmd->CommandPath()) +
                      "\nRun '" + cmd->CommandPath() + " --help' for usage.\n");
    return 1;
  }

  std::vector<std::string> positional;
  // Prints the error with the chosen command's usage and gives status 1.
  auto fail = [&](const Error& err) {
    Err("Error: " + err.Text() + "\n" + cmd->UsageText() + "\n");
    return 1;
  };
  if (auto parsed = cmd->ParseFlags(rest, positional); !parsed) return fail(parsed.error());
  // What went to standard output is what a caller captures: a write that
  // failed (a full disk, a closed descriptor) fails the command.
  auto written = [&](int status) {
    if (auto out = OutWritten(); !out) return fail(out.error());
    return status;
  };
  // Help is answered before version, and both before the argument count is checked or run is
  // called; a group without run prints its help with status 0.
  if (cmd->help_) {
    Out(cmd->HelpText());
    return written(0);
  }
  if (cmd->version_flag_) {
    Out(cmd->Name() + " version " + cmd->version + "\n");
    return written(0);
  }
  if (!cmd->run) {
    Out(cmd->HelpText());
    return written(0);
  }
  if (auto checked = cmd->CheckArgs(positional); !checked) return fail(checked.error());
  if (auto ran = cmd->run(*cmd, positional); !ran) return fail(ran.error());
  // 0 unless the run function called SetExitStatus.
  return written(cmd->exit_status_);
}

}  // namespace sv::cmd
