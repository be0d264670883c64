// Writes the manual pages, sv.1 and one sv-COMMAND.1 for each command
// group, from the command tree itself, so that they say what --help says
// and cannot drift from it. Run at build time: make_man VERSION DIR.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/cli/root.hpp"
#include "util/utf8.hpp"

namespace sv::cmd {
namespace {

// Text as roff shows it: backslashes escaped, a line that would start with
// a control character protected, hyphens kept as hyphens, and characters
// beyond ASCII named by their code point (groff reads its input as Latin-1).
std::string roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // "\&" before a leading . or ' stops roff from reading the line as a request. line_start is
    // set from the current character, so the check applies to the character right after each line
    // feed.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    // A byte of 0x80 or above starts a UTF-8 sequence: it is decoded whole and written as \[uXXXX]
    // with at least four hex digits, and i moves past its width; U+00E9 becomes \[u00E9].
    if (static_cast<unsigned char>(c) >= 0x80) {
      utf8::Rune r = utf8::Decode(text, i);
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(r.value));
      out += name;
      i += r.width;
      continue;
    }
    // A backslash becomes \e, roff's printable backslash, and - becomes \-, so option names keep a
    // plain minus sign.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// Help text keeps its line breaks and indented examples as they are.
std::string verbatim(const std::string& text) { return ".nf\n" + roff(text) + "\n.fi\n"; }

// The short form comes first when there is one, then the long form, both in bold. A value-taking
// flag adds its type in italics: int for Int flags and string for every other kind.
std::string flagName(const Flag& f) {
  std::string out = "\\fB\\-\\-" + roff(f.name) + "\\fR";
  if (f.shorthand) out = "\\fB\\-" + std::string(1, f.shorthand) + "\\fR, " + out;
  if (f.TakesValue()) out += " \\fI" + std::string(f.kind == Flag::Kind::Int ? "int" : "string") + "\\fR";
  return out;
}

// Each flag is one .TP paragraph: its name line, then its usage. A default is shown only for
// value-taking flags whose default is not empty.
std::string flags(const std::vector<const Flag*>& list) {
  std::string out;
  for (const Flag* f : list) {
    out += ".TP\n" + flagName(*f) + "\n" + roff(f->usage);
    if (f->TakesValue() && !f->def.empty()) out += " (default: " + roff(f->def) + ")";
    out += "\n";
  }
  return out;
}

// Falls back to the one-line help when no long help is set.
std::string description(const Command& c) {
  return verbatim(c.long_help.empty() ? c.short_help : c.long_help);
}

// Upper-cases ASCII letters only, so "sv-get" becomes the title "SV-GET"; the date field is left
// empty.
std::string header(const std::string& name, const std::string& version) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ".TH " + upper + " 1 \"\" \"sv " + version + "\" \"User Commands\"\n";
}

// What every page shares: where sv keeps things, what it reads from the
// environment, how it ends, and what users must know to stay safe.
const char* kFiles = R"(.SH FILES
.TP
\fI~/.sorvane/vault.json\fR
The vault: every project's secrets, encrypted with AES\-256\-GCM under a key
derived from the master password with Argon2id. \fB\-\-vault\fR names
another file; its backups and cloud settings live beside it.
.TP
\fI~/.sorvane/backups/\fR
Copies made by \fBbackup\fR, \fBpasswd\fR, \fBrestore\fR and a cloud pull,
beside the vault file. A name that is taken already gets \-2, \-3, ...
.TP
\fI~/.sorvane/sessions/\fR
Open sessions (\fBsv open\fR): one project's secrets, encrypted, until the
session expires or \fBsv close\fR revokes it.
.TP
\fI~/.sorvane/audit.log\fR
One line for each deletion, password change and restore; key names hashed.
.TP
\fI~/.sorvane/cloud.json\fR
The cloud store's address and token, written by \fBsv cloud setup\fR.
.TP
\fI.sorvane\fR
The project file (\fIproject=NAME\fR), looked for in the working directory
and above it up to the repository's top.
.TP
\fIPREFIX/libexec/sv/sv\-manage\fR, \fIPREFIX/libexec/sv/sv\-scan\fR
The web manager's and the scanner's programs (\fBsv\fR being
\fIPREFIX/bin/sv\fR), also found beside \fBsv\fR: \fBsv manage\fR and
\fBsv scan\fR check their options and hand the same command line over.
)";

// Appended to the root page only.
const char* kEnvironment = R"(.SH ENVIRONMENT
.TP
\fBHOME\fR
Where \fI~/.sorvane\fR is; without it, the password database's entry.
.TP
\fBPATH\fR
Where \fBsv run\fR looks for the program; relative and empty entries are
never used.
.TP
\fBBROWSER\fR
The browser \fBsv manage\fR opens, else \fBxdg\-open\fR.
.TP
\fBNO_PROXY\fR, \fBno_proxy\fR
Hosts the cloud client reaches without a proxy.
)";

// Appended to every page, the root page and each command page.
const char* kExitStatus = R"(.SH EXIT STATUS
.TP
0
Success, also for an empty project or a declined question.
.TP
1
An error, printed after "Error: " with the command's usage; for
\fBscan\fR, findings; for \fBrun\fR, a program that failed.
.TP
2
\fBscan\fR could not read a path it was given, or is outside a repository
with \fB\-\-staged\fR.
)";

// Appended to the root page only, after the exit status.
const char* kSecurity = R"(.SH SECURITY
Values never appear on a terminal unless asked for: \fBget\fR prints to
standard output only, \fBload\fR masks values on a terminal unless
\fB\-\-reveal\fR is given, \fBdump\fR always asks for the master password.
.PP
\fBsv run \-\-mask\fR replaces stored values in the program's output, but a
value written more slowly than 100 ms, piece by piece, can pass.
.PP
\fBsync 1password\fR hands every secret of a project to \fBop\fR as a
command\-line argument, which other local users can read in the process
list while that call runs.
.PP
\fBsv manage\fR serves the page on the loopback interface only, to the
holder of a random token that is good for one visit; a browser sends its
cookie for the loopback address to every port of it. Stop \fBmanage\fR when
you are done.
)";

// One page per top-level command. The synopsis has its own use line if it runs, then each visible
// subcommand's use line, and every visible subcommand also gets a section with its description,
// options and examples. Hidden subcommands are left out, and levels below the subcommands are not
// walked.
std::string commandPage(const Command& c, const std::string& version) {
  const std::string page = "sv-" + c.Name();
  std::string out = header(page, version);
  out += ".SH NAME\n" + roff(page) + " \\- " + roff(c.short_help) + "\n";
  out += ".SH SYNOPSIS\n.nf\n";
  if (c.run) out += roff(c.UseLine()) + "\n";
  for (const auto& sub : c.Children()) {
    if (!sub->hidden) out += roff(sub->UseLine()) + "\n";
  }
  out += ".fi\n.SH DESCRIPTION\n" + description(c);
  if (!c.LocalFlags().empty()) out += ".SH OPTIONS\n" + flags(c.LocalFlags());
  for (const auto& sub : c.Children()) {
    if (sub->hidden) continue;
    out += ".SH " + roff(c.Name() + " " + sub->Name()) + "\n" + description(*sub);
    if (!sub->LocalFlags().empty()) out += ".PP\nOptions:\n" + flags(sub->LocalFlags());
    if (!sub->example.empty()) out += ".PP\nExamples:\n" + verbatim(sub->example);
  }
  // Inherited flags are listed once for the whole group rather than for each subcommand.
  if (!c.InheritedFlags().empty()) out += ".SH GLOBAL OPTIONS\n" + flags(c.InheritedFlags());
  if (!c.example.empty()) out += ".SH EXAMPLES\n" + verbatim(c.example);
  out += kExitStatus;
  out += ".SH SEE ALSO\n\\fBsv\\fR(1)\n";
  return out;
}

// Each visible child gets an entry that points to its own page, and the same names build the
// comma-separated SEE ALSO list.
std::string rootPage(const Command& root, const std::string& version) {
  std::string out = header("sv", version);
  out += ".SH NAME\nsv \\- " + roff(root.short_help) + "\n";
  out += ".SH SYNOPSIS\n\\fBsv\\fR [\\fIcommand\\fR] [\\fIflags\\fR]\n";
  out += ".SH DESCRIPTION\n" + description(root);
  out += ".SH COMMANDS\n";
  std::string see_also;
  for (const auto& c : root.Children()) {
    if (c->hidden) continue;
    out += ".TP\n\\fBsv " + roff(c->Name()) + "\\fR\n" + roff(c->short_help) + "; see \\fBsv\\-" +
           roff(c->Name()) + "\\fR(1).\n";
    see_also += (see_also.empty() ? "" : ",\n") + std::string("\\fBsv\\-") + roff(c->Name()) + "\\fR(1)";
  }
  // The root's own flags are listed as the global options.
  out += ".SH GLOBAL OPTIONS\n" + flags(root.LocalFlags());
  out += kFiles;
  out += kEnvironment;
  out += kExitStatus;
  out += kSecurity;
  out += ".SH SEE ALSO\n" + see_also + "\n";
  return out;
}

// Creates or truncates the file; the stream state after writing reports an open or write failure.
bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

}  // namespace
}  // namespace sv::cmd

// Exits with 2 for wrong usage, 1 when any page could not be written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_man VERSION DIR\n");
    return 2;
  }
  const std::string version = argv[1], dir = argv[2];
  sv::cmd::GlobalOptions globals;
  auto root = sv::cmd::newRootCmd({.version = version}, globals);
  bool ok = sv::cmd::writeFile(dir + "/sv.1", sv::cmd::rootPage(*root, version));
  for (const auto& c : root->Children()) {
    if (c->hidden) continue;
    // "&& ok" comes second, so every page is still attempted after an earlier write fails.
    ok = sv::cmd::writeFile(dir + "/sv-" + c->Name() + ".1", sv::cmd::commandPage(*c, version)) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "make_man: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
