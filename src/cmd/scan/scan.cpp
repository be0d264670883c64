/*
 * Builds the scan command: its help text, its flags bound to one shared ScanOptions, and a run
 * callback that adds the root's options and hands everything to the given runner. The flags only
 * record strings and booleans; which combinations are allowed, and what each value means, is left
 * to the runner (Scan).
 */
#include "cmd/scan/scan.hpp"

#include "cmd/cli/commands.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newScanCmd(const GlobalOptions& globals, ScanRunner run) {
  auto cmd = std::make_unique<Command>("scan [path...]", "Scan files for leaked secrets and credentials");
  // The exit statuses described here are the ones Scan sets, so the two must change together.
  cmd->long_help =
      "Scans files for leaked secrets and credentials (API keys, tokens, passwords, \u2026).\n\n"
      "Paths default to the current directory; \"-\" alone scans standard input as\n"
      "one file named \"-\". Dot-directories (.git, .idea, \u2026),\n"
      "binary files, and files larger than 10 MB are skipped automatically.\n\n"
      "Exit code 1 when findings are present, 2 when there are none but a path\n"
      "could not be read.\n\n"
      "A line holding \"# noscan\" or \"// noscan\" is not scanned. Paths are left out\n"
      "with --exclude PATTERN and with a .sorvaneignore file at the root of a scanned\n"
      "tree or at the top of its repository, both in gitignore syntax (.gitignore\n"
      "itself is not read: ignored files such as .env are where secrets are).\n\n"
      "Each finding in --format json has a fingerprint: the first 16 bytes, in hex,\n"
      "of SHA-256 over the rule, the path and the secret, so it stays when lines\n"
      "move. --baseline FILE reads such a report and reports only findings not in\n"
      "it; a baseline that cannot be read ends the scan with exit code 2.\n"
      "NO_COLOR turns colour off; --color always|never overrides it.\n\n"
      "--history [REPO] scans every file version reachable from any ref of a git\n"
      "repository (a working tree or a bare one) once, and reports each finding at\n"
      "the path and commit that first brought it in, saying when HEAD no longer\n"
      "holds it; the working tree's files are scanned too, unless --history-only.\n"
      "--since REV reports only what commits not reachable from REV brought in.\n"
      "Nothing the repository names (hooks, filters, diff drivers) is run.";
  // Any number of paths is accepted here; Scan rejects paths given with --staged, "-" mixed with
  // other paths, and more than one path with --history.
  cmd->args = Args::Any();
  // Shared between the flag bindings and the run callback, so the values that parsing writes are
  // the ones run reads, and they live as long as the callback does.
  auto options = std::make_shared<ScanOptions>();
  cmd->StringFlag(&options->report, "report", 0, "", "save plain-text report to file");
  cmd->StringFlag(&options->format, "format", 0, "text",
                  "report form: text, json or sarif (also for --report)");
  cmd->BoolFlag(&options->staged, "staged", 0, "scan what is staged for the next git commit (no paths)");
  cmd->BoolFlag(&options->history, "history", 0,
                "scan every file version in the git history of the repository (one path, default: here)");
  cmd->BoolFlag(&options->history_only, "history-only", 0,
                "with --history: leave out the working tree's files");
  cmd->StringFlag(&options->since, "since", 0, "",
                  "with --history: only what commits not reachable from this revision brought in");
  cmd->BoolFlag(&options->values, "values", 0,
                "also find the project's stored values, verbatim (unlocks the vault)");
  cmd->StringFlag(&options->baseline, "baseline", 0, "",
                  "report only findings whose fingerprint is not in this JSON report");
  cmd->StringFlag(&options->color, "color", 0, "auto", "colour the text report: auto, always or never");
  cmd->StringListFlag(&options->exclude, "exclude", 0,
                      "leave out paths matching this gitignore-style pattern "
                      "(repeatable; see .sorvaneignore)");
  // globals is captured by reference, so it must outlive the command; it is copied only when the
  // command runs, after parsing, so the options hold the root's values as given on this line.
  cmd->run = [&globals, options, run = std::move(run)](Command& self, const std::vector<std::string>& paths) {
    options->globals = globals;
    return run(self, *options, paths);
  };
  return cmd;
}

}  // namespace sv::cmd
