/*
 * Generates bash, zsh and fish completion scripts by walking the command tree. Walk visits every
 * command, recording its path and the words to offer there. WalkBody turns those nodes into the
 * shell loop that bash and zsh share. FishScript emits one complete line per child and flag, plus
 * a helper that matches the typed words to a path. StringOptionPattern gathers the options that
 * take a value, so every script can skip the word after them. The help command resolves its
 * arguments to a subcommand before printing.
 */
#include "cmd/completion.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "util/text.hpp"

namespace sv::cmd {
namespace {

// One command as the scripts see it; cmd points into the tree given to Walk.
struct Node {
  std::string path;                 // "sv list"
  std::vector<std::string> words;   // subcommands, then options
  const Command* cmd;
};

// Each flag gives its long form and, when it has a shorthand, its short form. --help and -h are
// added for every command, and --version and -v only where a version string is set.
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

// A pre-order depth-first visit: each parent's node is pushed before its children, so the first
// node is always root.
std::vector<Node> Walk(const Command& root) {
  std::vector<Node> nodes;
  // Held in a std::function so the lambda can call itself recursively.
  std::function<void(const Command&)> visit = [&](const Command& c) {
    Node n{c.CommandPath(), {}, &c};
    for (const auto& child : c.Children()) n.words.push_back(child->Name());
    for (auto& w : OptionWords(c)) n.words.push_back(w);
    nodes.push_back(std::move(n));
    for (const auto& child : c.Children()) visit(*child);
  };
  visit(root);
  return nodes;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  // Space-separated with no leading space: {"a","b"} gives "a b".
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Sorted and de-duplicated because several commands can declare the same option, so two commands
// that both declare -p yield one -p. The names are joined with | to serve as a shell case pattern.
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
  // The loop stops before the word under the cursor, so only finished words can move sv_path.
  // Setting skip drops an option's value, so a value that happens to equal a command name does not
  // descend into that command.
  std::string out = "  local sv_path=\"" + root.Name() + "\" sv_words=\"\" w i skip=0\n"
                    "  for ((i = " + first + "; i < " + before + "; i++)); do\n"
                    "    w=\"" + word_at + "\"\n"
                    "    if ((skip)); then skip=0; continue; fi\n"
                    "    case \"$w\" in\n"
                    "      " + StringOptionPattern(root) + ") skip=1; continue ;;\n"
                    "      -*) continue ;;\n"
                    "    esac\n"
                    "    case \"$sv_path $w\" in\n";
  auto nodes = Walk(root);
  // Each parent/child pair becomes one case arm matching "current path + typed word", so sv_path
  // grows only by real subcommands of the current path; any other word leaves it as it is.
  for (const Node& n : nodes) {
    for (const auto& child : n.cmd->Children()) {
      out += "      \"" + n.path + " " + child->Name() + "\") sv_path=\"$sv_path $w\" ;;\n";
    }
  }
  out += "    esac\n  done\n  case \"$sv_path\" in\n";
  // After the loop, sv_words comes from the node whose path equals the deepest path reached.
  for (const Node& n : nodes) out += "    \"" + n.path + "\") sv_words=\"" + Join(n.words) + "\" ;;\n";
  return out + "  esac\n";
}

// COMP_WORDS[0] is the program, so the walk starts at 1 and stops before COMP_CWORD, the word
// being completed. -o default falls back to file names when compgen offers nothing.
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

// zsh's words array holds the program at 1, so the walk starts at 2 and stops before CURRENT;
// ${=sv_words} splits the list on spaces for compadd. The last line runs the function when the
// script is loaded as the completion function itself, and otherwise registers it with compdef.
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

// Wraps s in single quotes and backslash-escapes every quote and backslash, so it's becomes
// 'it\'s'.
std::string FishEscape(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Each node gets its own condition, so a child or flag is offered only when the typed words, with
// options and their values removed, equal that node's path after the program name.
std::string FishScript(const Command& root) {
  std::string name = root.Name();
  std::string out = "# fish completion for " + name + "\n# Load with: " + name +
                    " completion fish | source\n";
  for (const Node& n : Walk(root)) {
    // The condition: the words after the program name equal this path.
    std::string rel = n.path.substr(name.size());
    std::string cond = "__fish_" + name + "_at" + (rel.empty() ? "" : " " + TrimSpace(rel));
    for (const auto& child : n.cmd->Children()) {
      out += "complete -c " + name + " -f -n " + FishEscape(cond) + " -a " + FishEscape(child->Name()) +
             " -d " + FishEscape(child->short_help) + "\n";
    }
    // Inherited flags are appended, so each command also completes the options it gets from its
    // parents; -r marks the flags that need a value.
    auto flags = n.cmd->LocalFlags();
    for (const Flag* f : n.cmd->InheritedFlags()) flags.push_back(f);
    for (const Flag* f : flags) {
      out += "complete -c " + name + " -n " + FishEscape(cond) + " -l " + f->name;
      if (f->shorthand) out += std::string(" -s ") + f->shorthand;
      if (f->TakesValue()) out += " -r";
      out += " -d " + FishEscape(f->usage) + "\n";
    }
  }
  // The helper removes the program name, skips options and the word after a value-taking option,
  // and then compares the remaining words with its own arguments.
  out += "function __fish_" + name + "_at\n"
         "  set -l words (commandline -opc)\n"
         "  set -e words[1]\n"
         "  set -l names\n"
         "  set -l skip 0\n"
         "  for w in $words\n"
         "    if test $skip = 1; set skip 0; continue; end\n"
         "    switch $w\n"
         "      case " + [&] {
           // Fish separates case patterns with spaces rather than |, so the shared pattern is
           // rewritten.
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
         "end\n";
  return out;
}

}  // namespace

// root is captured by reference, so the returned command must not run after root is destroyed.
// Args::Exact(1) makes args[0] present inside run.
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
    // Written with fwrite, so the script goes out byte for byte with no formatting.
    std::fwrite(script.data(), 1, script.size(), stdout);
    return {};
  };
  return cmd;
}

// Resolves the arguments from the root one name at a time with FindChild. An unknown name prints
// the root's usage to stderr and still returns success; with no arguments, the root's own help is
// printed.
std::unique_ptr<Command> newHelpCmd(Command& root) {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->long_help = "Help provides help for any command in the application.\n"
                   "Simply type sv help [path to command] for full details.";
  cmd->args = Args::Any();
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
