/*
 * Turns the visible command tree into completion scripts for bash, zsh and fish, and supplies the
 * hidden key lister and the help command. Walk flattens the tree into paths, each with the words
 * to offer after it. Bash and zsh share the loop that WalkBody emits, while fish gets guarded
 * complete lines. Key names are fetched while completing, through `__complete keys`.
 */
#include "cmd/cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cmd/cli/output.hpp"
#include "cmd/secrets/unlock.hpp"
#include "util/text.hpp"

namespace sv::cmd {
namespace {

struct Node {
  std::string path;                 // "sv list"
  std::vector<std::string> words;   // subcommands, then options
  // Points into the tree given to Walk, so a Node is usable only while that tree lives.
  const Command* cmd;
};

// Collects the long and short forms of c's own and inherited flags, then help, and adds --version
// and -v only when c has a version text.
std::vector<std::string> OptionWords(const Command& c) {
  std::vector<std::string> words;
  auto add = [&](const Flag* f) {
    words.push_back("--" + f->name);
    if (f->shorthand) words.push_back(std::string("-") + f->shorthand);
  };
  for (const Flag* f : c.LocalFlags()) add(f);
  for (const Flag* f : c.InheritedFlags()) add(f);
  words.push_back("--help");
  words.push_back("-h");
  if (!c.version.empty()) {
    words.push_back("--version");
    words.push_back("-v");
  }
  return words;
}

// Visits depth-first, each parent before its children; a hidden command is left out together with
// everything under it.
std::vector<Node> Walk(const Command& root) {
  std::vector<Node> nodes;
  std::function<void(const Command&)> visit = [&](const Command& c) {
    Node n{c.CommandPath(), {}, &c};
    for (const auto& child : c.Children()) {
      if (!child->hidden) n.words.push_back(child->Name());
    }
    for (auto& w : OptionWords(c)) n.words.push_back(w);
    nodes.push_back(std::move(n));
    for (const auto& child : c.Children()) {
      if (!child->hidden) visit(*child);
    }
  };
  visit(root);
  return nodes;
}

// Options whose values are few and fixed. Made when a script is written,
// not at every start.
const std::vector<std::pair<std::string, std::string>>& OptionValues() {
  static const std::vector<std::pair<std::string, std::string>> values = {
      {"--shell", "sh bash zsh fish"},
      {"--format", "text json sarif"},
      {"--ttl", "1h 4h 8h 24h"},
  };
  return values;
}

// Commands whose first argument is a key of the current project.
const std::vector<std::string>& KeyCommands() {
  static const std::vector<std::string> commands = {"get", "delete", "set"};
  return commands;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Joins every value-taking option spelling in the visible tree into one shell case pattern, with
// --project, -p and --vault among its alternatives, separated by bars.
std::string StringOptionPattern(const Command& root) {
  // Options that take a value: the word after them is not a command name.
  std::vector<std::string> names;
  for (const Node& n : Walk(root)) {
    for (const Flag* f : n.cmd->LocalFlags()) {
      if (!f->TakesValue()) continue;
      names.push_back("--" + f->name);
      if (f->shorthand) names.push_back(std::string("-") + f->shorthand);
    }
  }
  // unique removes only adjacent repeats, so the sort must come first; an option declared on
  // several commands then appears once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

// The part both shells share: walk the words typed so far to the deepest
// command they name (skipping options and the values of string options),
// then offer that command's subcommands and options in sv_words.
// word_at is the shell's expression for word number $i.
std::string WalkBody(const Command& root, const std::string& first, const std::string& before,
                     const std::string& word_at) {
  const std::string name = root.Name();
  // sv_path grows by each matched subcommand; sv_args counts plain words since the last one; skip
  // marks the word after a value-taking option as that option's value; sv_scope keeps -p,
  // --project and --vault with their values for the key lookup.
  std::string out = "  local sv_path=\"" + name + "\" sv_words=\"\" sv_prev=\"\" sv_args=0 w i skip=0\n"
                    "  local -a sv_scope=()\n"
                    "  for ((i = " + first + "; i < " + before + "; i++)); do\n"
                    "    w=\"" + word_at + "\"\n"
                    "    if ((skip)); then\n"
                    "      skip=0\n"
                    "      case \"$sv_prev\" in -p|--project|--vault) sv_scope+=(\"$sv_prev\" \"$w\") ;; esac\n"
                    "      continue\n"
                    "    fi\n"
                    "    case \"$w\" in\n"
                    "      " + StringOptionPattern(root) + ") skip=1; sv_prev=\"$w\"; continue ;;\n"
                    "      -*) continue ;;\n"
                    "    esac\n"
                    "    case \"$sv_path $w\" in\n";
  // Emits one arm per visible parent and child: with sv_path "sv" and the word "list", "sv list"
  // matches and becomes the path, with sv_args reset; any other plain word counts as an argument.
  auto nodes = Walk(root);
  for (const Node& n : nodes) {
    for (const auto& child : n.cmd->Children()) {
      if (child->hidden) continue;
      out += "      \"" + n.path + " " + child->Name() + "\") sv_path=\"$sv_path $w\"; sv_args=0 ;;\n";
    }
  }
  out += "      *) sv_args=$((sv_args + 1)) ;;\n    esac\n  done\n  case \"$sv_path\" in\n";
  for (const Node& n : nodes) out += "    \"" + n.path + "\") sv_words=\"" + Join(n.words) + "\" ;;\n";
  out += "  esac\n";
  // The value of an option, or a key name as a command's first argument:
  // keys come only from an open session (the hidden command never prompts),
  // for the project and vault named on the line so far.
  out += "  if ((skip)); then\n    case \"$sv_prev\" in\n";
  for (const auto& [option, values] : OptionValues()) out += "      " + option + ") sv_words=\"" + values + "\" ;;\n";
  out += "      *) sv_words=\"\" ;;\n    esac\n";
  // Keys are offered only as the first argument of get, delete and set, which is when sv_args is
  // still 0.
  out += "  elif ((sv_args == 0)); then\n    case \"$sv_path\" in\n      ";
  const auto& key_commands = KeyCommands();
  for (size_t i = 0; i < key_commands.size(); ++i) {
    out += (i ? "|" : "") + std::string("\"") + name + " " + key_commands[i] + "\"";
  }
  // `command` bypasses any shell function of that name. With standard error discarded and standard
  // input from /dev/null, the lookup cannot show or wait on a prompt, and the keys it prints join
  // the command's usual words.
  out += ") sv_words=\"$sv_words $(command " + name + " \"${sv_scope[@]}\" __complete keys 2>/dev/null </dev/null)\" ;;\n"
         "    esac\n  fi\n";
  return out;
}

// COMP_CWORD indexes the word being completed, so the loop reads words 1 up to the one before it.
// compgen keeps the words that start with the current one, and -o default falls back to file
// names.
std::string BashScript(const Command& root) {
  std::string name = root.Name();
  return "# bash completion for " + name + "\n"
         "# Load with: source <(" + name + " completion bash)\n"
         "_" + name + "_complete() {\n" +
         WalkBody(root, "1", "COMP_CWORD", "${COMP_WORDS[i]}") +
         "  COMPREPLY=($(compgen -W \"$sv_words\" -- \"${COMP_WORDS[COMP_CWORD]}\"))\n"
         "}\n"
         "complete -o default -F _" + name + "_complete " + name + "\n";
}

// zsh numbers words from 1 with the program first, hence the loop starts at 2; ${=sv_words} splits
// the list on spaces. The last line runs the function when zsh autoloads the file and otherwise
// registers it with compdef.
std::string ZshScript(const Command& root) {
  std::string name = root.Name();
  return "#compdef " + name + "\n"
         "# zsh completion for " + name + "\n"
         "# Load with: source <(" + name + " completion zsh)\n"
         "_" + name + "() {\n" +
         WalkBody(root, "2", "CURRENT", "${words[i]}") +
         "  compadd -- ${=sv_words}\n"
         "}\n"
         "if [ \"$funcstack[1]\" = \"_" + name + "\" ]; then _" + name + " \"$@\"; else compdef _" +
         name + " " + name + "; fi\n";
}

// Inside fish single quotes only a quote or a backslash needs a backslash before it: it's becomes
// 'it\'s'.
std::string FishEscape(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string FishScript(const Command& root) {
  std::string name = root.Name();
  std::string out = "# fish completion for " + name + "\n# Load with: " + name +
                    " completion fish | source\n";
  for (const Node& n : Walk(root)) {
    // The condition: the words after the program name equal this path.
    std::string rel = n.path.substr(name.size());
    std::string cond = "__fish_" + name + "_at" + (rel.empty() ? "" : " " + TrimSpace(rel));
 for (const auto& child : n.cmd->Children()) {
      if (child->hidden) continue;
      out += "complete -c " + name + " -f -n " + FishEscape(cond) + " -a " + FishEscape(child->Name()) +
             " -d " + FishEscape(child->short_help) + "\n";
    }
    auto flags = n.cmd->LocalFlags();
    for (const Flag* f : n.cmd->InheritedFlags()) flags.push_back(f);
    for (const Flag* f : flags) {
      out += "complete -c " + name + " -n " + FishEscape(cond) + " -l " + f->name;
      if (f->shorthand) out += std::string(" -s ") + f->shorthand;
      const auto& known = OptionValues();
      auto values = std::find_if(known.begin(), known.end(),
                                 [&](const auto& v) { return v.first == "--" + f->name; });
      // Options with fixed values get -x, which needs a value and offers no files, plus the
      // choices; other value-taking options get -r, which needs a value but still offers files.
      if (values != known.end()) {
        out += " -x -a " + FishEscape(values->second);
      } else if (f->TakesValue()) {
        out += " -r";
      }
      out += " -d " + FishEscape(f->usage) + "\n";
    }
  }
  // The guard compares all the plain words typed, so after "get KEY" it fails and keys are offered
  // only as the first argument.
  for (const auto& command : KeyCommands()) {
    out += "complete -c " + name + " -f -n " + FishEscape("__fish_" + name + "_at " + command) + " -a '(__fish_" +
           name + "_keys)'\n";
  }
  // commandline -opc gives the tokens before the current one. The program name is dropped and
  // value-taking options are skipped along with their values; the plain words that remain must
  // then equal the guard's arguments exactly.
  out += "function __fish_" + name + "_at\n"
         "  set -l words (commandline -opc)\n"
         "  set -e words[1]\n"
         "  set -l names\n"
         "  set -l skip 0\n"
         "  for w in $words\n"
         "    if test $skip = 1; set skip 0; continue; end\n"
         "    switch $w\n"
         "      case " + [&] {
           // fish's case takes its alternatives as separate words, so the pattern's bars become
           // spaces.
           std::string p = StringOptionPattern(root), s;
           for (char c : p) s += c == '|' ? ' ' : c;
           return s;
         }() + "\n"
         "        set skip 1; continue\n"
         "      case '-*'\n"
         "        continue\n"
         "    end\n"
         "    set -a names $w\n"
         "  end\n"
         "  test \"$names\" = \"$argv\"\n"
         "end\n"
         "function __fish_" + name + "_keys\n"
         "  set -l words (commandline -opc)\n"
         "  set -l scope\n"
         "  for i in (seq 2 (count $words))\n"
         "    switch $words[$i]\n"
         "      case -p --project --vault\n"
         "        set -l next (math $i + 1)\n"
         "        if test $next -le (count $words); set -a scope $words[$i] $words[$next]; end\n"
         "    end\n"
         "  end\n"
         "  command " + name + " $scope __complete keys 2>/dev/null </dev/null\n"
         "end\n";
  return out;
}

}  // namespace

// root is held by reference and must outlive this command. Args::Exact(1) guarantees args[0], and
// the script is built only when the command runs.
std::unique_ptr<Command> newCompletionCmd(const Command& root) {
  auto cmd = std::make_unique<Command>("completion [bash|zsh|fish]",
                                       "Generate the autocompletion script for the specified shell");
  cmd->long_help = "Generate the autocompletion script for sv for the specified shell.\n\n"
                   "  source <(sv completion bash)\n  source <(sv completion zsh)\n"
                   "  sv completion fish | source";
  cmd->args = Args::Exact(1);
  cmd->run = [&root](Command&, const std::vector<std::string>& args) -> Status {
    std::string script;
    if (args[0] == "bash") {
      script = BashScript(root);
    } else if (args[0] == "zsh") {
      script = ZshScript(root);
    } else if (args[0] == "fish") {
      script = FishScript(root);
    } else {
      return Fail("unsupported shell " + Quote(args[0]) + " (choose bash, zsh or fish)");
    }
    std::fwrite(script.data(), 1, script.size(), stdout);
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> newCompleteCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("__complete", "Names for the completion scripts");
  cmd->hidden = true;
  auto keys = std::make_unique<Command>("keys", "Key names of the current project, from an open session");
  keys->args = Args::None();
  // globals carries the -p, --project or --vault that the scripts pass before `__complete`, so the
  // keys listed come from that project and vault.
  keys->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    std::string text;
    if (auto secrets = trySession(globals)) {
      for (const auto& [key, value] : *secrets) text += key + "\n";
    }
    Out(text);
    return {};
  };
  cmd->AddCommand(std::move(keys));
  return cmd;
}

std::unique_ptr<Command> newHelpCmd(Command& root) {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->long_help = "Help provides help for any command in the application.\n"
                   "Simply type sv help [path to command] for full details.";
  cmd->args = Args::Any();
  // Follows the names from the root one level at a time, so `sv help` alone shows the root's help.
  // An unknown name prints the root's usage to standard error and still returns success.
  cmd->run = [&root](Command&, const std::vector<std::string>& args) -> Status {
    const Command* target = &root;
    for (const auto& name : args) {
      const Command* next = target->FindChild(name);
      if (!next) {
        std::string text = "Unknown help topic " + Quote(name) + "\n" + root.UsageText();
        std::fwrite(text.data(), 1, text.size(), stderr);
        return {};
      }
      target = next;
    }
    std::string text = target->HelpText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
