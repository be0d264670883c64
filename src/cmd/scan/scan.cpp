#include "cmd/cli/commands.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "cmd/cli/output.hpp"
#include "cmd/scan/formats.hpp"
#include "cmd/scan/history.hpp"
#include "cmd/scan/report.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "detector/scanner.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/standard_input.hpp"
#include "scan/history.hpp"
#include "scan/staged.hpp"
#include "scan/stored_values.hpp"
#include "scan/tree.hpp"
#include "util/secret.hpp"
#include "util/text.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

struct ScanOptions {
  std::string report;
  std::string format = "text";
  std::string baseline;
  std::string color = "auto";
  std::vector<std::string> exclude;
  std::string since;
  bool staged = false;
  bool values = false;
  bool history = false;
  bool history_only = false;
};

// Colour in the text report: --color, else off under NO_COLOR (any value
// but empty), else on a terminal.
Result<bool> useColor(const std::string& choice) {
  if (choice == "always") return true;
  if (choice == "never") return false;
  if (choice != "auto") return Fail("invalid color " + Quote(choice) + ": want auto, always or never");
  if (auto no_color = platform::Getenv("NO_COLOR"); no_color && !no_color->empty()) return false;
  return stdoutIsTerminal();
}

// A baseline that cannot be used ends the scan before it starts, with
// status 2: a CI job must not pass on a baseline it did not read.
Status badBaseline(Command& self, const std::string& file, const Error& error) {
  Err("Error: baseline " + file + ": " + error.Text() + "\n");
  self.SetExitStatus(2);
  return {};
}

// Drops the findings a baseline holds; says how many on standard error.
void applyBaseline(const std::vector<std::string>& known, scan::Results& results) {
  const std::set<std::string> accepted(known.begin(), known.end());
  auto kept = std::remove_if(results.findings.begin(), results.findings.end(),
                             [&](const scan::FileFinding& f) { return accepted.contains(fingerprintOf(f)); });
  const size_t left_out = static_cast<size_t>(results.findings.end() - kept);
  results.findings.erase(kept, results.findings.end());
  Err("scan: " + std::to_string(left_out) + " finding(s) in the baseline left out\n");
}

// Files below the roots that were left out are no clean bill: say so.
void reportSkipped(const scan::Results& results) {
  const int total = results.unreadable_files + results.large_files;
  if (total == 0) return;
  std::string parts;
  if (results.unreadable_files > 0) parts = std::to_string(results.unreadable_files) + " unreadable";
  if (results.large_files > 0) {
    parts += (parts.empty() ? "" : ", ") + std::to_string(results.large_files) + " over 10 MB";
  }
  Err(std::to_string(total) + (total == 1 ? " file" : " files") + " not scanned: " + parts + "\n");
}

// The report in the chosen form: for the terminal and for the file (the
// text form loses its colours there).
struct Rendered {
  std::string out;
  std::string file;  // only when a report file is asked for
};

// The current project's stored values as an extra matcher: from an open
// session, else through the master-password prompt. The copies the vault
// handed out are wiped once the matcher holds its own.
Result<std::unique_ptr<scan::StoredValues>> storedValues(const GlobalOptions& globals,
                                                          vault::PromptInput input) {
  std::optional<vault::Secrets> secrets = trySession(globals);
  std::string project;
  if (!secrets) {
    SV_ASSIGN(Unlocked u, unlockVault(globals, input));
    project = resolveProject(globals);
    secrets = u.vault->GetAll(project);
  }
  auto values = std::make_unique<scan::StoredValues>(*secrets);
  for (auto& [key, value] : *secrets) Wipe(value);
  if (values->skipped() > 0) {
    Err("scan: " + std::to_string(values->skipped()) + " stored value(s) shorter than " +
        std::to_string(scan::kMinStoredValueBytes) + " bytes skipped\n");
  }
  if (values->empty()) {
    if (project.empty()) project = resolveProject(globals);
    Err("scan: no stored values to look for in project " + Quote(project) +
        "; scanning with the rules alone\n");
    return nullptr;
  }
  return values;
}

// "-" alone names standard input, scanned as one file of that name.
bool scansStdin(const std::vector<std::string>& args) { return args.size() == 1 && args[0] == "-"; }

Result<scan::Results> scanStdin(const detector::Scanner& scanner, const scan::Matcher* extra) {
  scan::Results results;
  if (auto ready = scanner.Prepare(); !ready) return Wrap("scanning", ready.error());
  auto text = platform::ReadStandardInput(scan::kMaxFileBytes);
  if (!text) {
    results.unreadable.push_back({"-", text.error().Text()});
  } else if (text->size() > static_cast<size_t>(scan::kMaxFileBytes)) {
    ++results.large_files;
  } else {
    scan::ScanText(scanner, extra, "-", *text, results);
  }
  return results;
}

// The findings of the staged files, when listed, or else of the paths.
Result<scan::Results> findings(const std::optional<scan::StagedFiles>& staged,
                               const std::vector<std::string>& args, const scan::Matcher* extra,
                               const std::vector<std::string>& exclude) {
  detector::Scanner scanner = detector::NewScanner({});
  if (staged) return scan::ScanStaged(*staged, scanner, extra, exclude);
  if (scansStdin(args)) return scanStdin(scanner, extra);
  std::vector<std::string> paths = args.empty() ? std::vector<std::string>{"."} : args;
  return scan::ScanPaths(scanner, paths, scan::DefaultWorkers(), extra, exclude);
}

// A staged scan that cannot read the index ends with status 2, as a scan
// whose paths cannot be read: a hook must not take it for a clean commit.
Status cannotScanStaged(Command& self, const Error& error) {
  Err("Error: scanning staged files: " + error.Text() + "\n");
  self.SetExitStatus(2);
  return {};
}

// A history that cannot be read ends with status 2, as a path that cannot.
Status cannotScanHistory(Command& self, const Error& error) {
  Err("Error: scanning history: " + error.Text() + "\n");
  self.SetExitStatus(2);
  return {};
}

Rendered render(ReportFormat format, const scan::Results& results, bool to_file, bool color,
                const scan::HistoryCounts* history) {
  Rendered r;
  switch (format) {
    case ReportFormat::Json:
      r.out = renderJson(results.findings, results.files_scanned, history);
      break;
    case ReportFormat::Sarif:
      r.out = renderSarif(results.findings);
      break;
    case ReportFormat::Text: {
      r.out = renderOutput(results.findings, results.files_scanned, color, history);
      if (to_file) r.file = color ? stripANSI(r.out) : r.out;
      return r;
    }
  }
  if (to_file) r.file = r.out;
  return r;
}

}  // namespace

std::unique_ptr<Command> newScanCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("scan [path...]", "Scan files for leaked secrets and credentials");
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
  cmd->args = Args::Any();
  auto opts = std::make_shared<ScanOptions>();
  cmd->StringFlag(&opts->report, "report", 0, "", "save plain-text report to file");
  cmd->StringFlag(&opts->format, "format", 0, "text", "report form: text, json or sarif (also for --report)");
  cmd->BoolFlag(&opts->staged, "staged", 0, "scan what is staged for the next git commit (no paths)");
  cmd->BoolFlag(&opts->history, "history", 0,
                "scan every file version in the git history of the repository (one path, default: here)");
  cmd->BoolFlag(&opts->history_only, "history-only", 0,
                "with --history: leave out the working tree's files");
  cmd->StringFlag(&opts->since, "since", 0, "",
                  "with --history: only what commits not reachable from this revision brought in");
  cmd->BoolFlag(&opts->values, "values", 0, "also find the project's stored values, verbatim (unlocks the vault)");
  cmd->StringFlag(&opts->baseline, "baseline", 0, "",
                  "report only findings whose fingerprint is not in this JSON report");
  cmd->StringFlag(&opts->color, "color", 0, "auto", "colour the text report: auto, always or never");
  cmd->StringListFlag(&opts->exclude, "exclude", 0,
                      "leave out paths matching this gitignore-style pattern (repeatable; see .sorvaneignore)");
  cmd->run = [&globals, opts](Command& self, const std::vector<std::string>& args) -> Status {
    SV_ASSIGN(ReportFormat format, parseReportFormat(opts->format));
    SV_ASSIGN(bool color, useColor(opts->color));
    if (opts->staged && !args.empty()) return Fail("--staged takes no path arguments");
    if (!scansStdin(args) && std::find(args.begin(), args.end(), "-") != args.end()) {
      return Fail("\"-\" (standard input) is scanned alone, without other paths");
    }
    const bool of_history = opts->history || opts->history_only || !opts->since.empty();
    if (of_history && opts->staged) return Fail("--history and --staged cannot be combined");
    if (of_history && args.size() > 1) return Fail("--history takes one repository");
    std::optional<std::vector<std::string>> baseline;
    if (!opts->baseline.empty()) {
      auto text = platform::ReadRegularFile(opts->baseline, int64_t{64} << 20);
      if (!text) return badBaseline(self, opts->baseline, text.error());
      auto known = parseBaseline(*text);
      if (!known) return badBaseline(self, opts->baseline, known.error());
      baseline = std::move(*known);
    }
    // The repository is asked first, so that no password is asked for a
    // scan that cannot happen.
    std::optional<scan::StagedFiles> staged;
    if (opts->staged) {
      auto listed = scan::ListStaged();
      if (!listed) return cannotScanStaged(self, listed.error());
      staged = std::move(*listed);
    }
    if (of_history && opts->values) {
      if (auto readable = scan::CheckRepository(args.empty() ? "" : args[0]); !readable) {
        return cannotScanHistory(self, readable.error());
      }
    }
    std::unique_ptr<scan::StoredValues> values;
    if (opts->values) {
      SV_ASSIGN(values, storedValues(globals, scansStdin(args) ? vault::PromptInput::kTerminal
                                                      : vault::PromptInput::kStandardInput));
    }
    std::optional<scan::HistoryCounts> history;
    if (of_history) history.emplace();
    auto found = history ? historyFindings(args.empty() ? "" : args[0], opts->since, opts->history_only,
                                           opts->exclude, values.get(), *history)
                         : findings(staged, args, values.get(), opts->exclude);
    if (!found && history) return cannotScanHistory(self, found.error());
    if (!found && staged) return cannotScanStaged(self, found.error());
    if (!found) return std::unexpected(found.error());
    scan::Results& results = *found;
    if (baseline) applyBaseline(*baseline, results);

    Rendered report = render(format, results, !opts->report.empty(), color, history ? &*history : nullptr);
    if (!opts->report.empty()) {
      if (auto vault_path = resolveVaultPath(globals);
          vault_path && vault::IsVaultFile(opts->report, *vault_path)) {
        return Fail("writing report: " + opts->report + " is the vault file");
      }
      // Replaced by rename, never written through; a report the user keeps
      // keeps the permissions given it, a new one is 0600.
      auto written = platform::ReplaceFile(opts->report, report.file, platform::ModeToKeep(opts->report, 0600));
      if (!written) return Wrap("writing report", written.error());
      Err("Report saved to " + opts->report + "\n");
    }
    // A path that could not be read is no proof of a clean tree: a typo in
    // a hook's path list must not pass.
    for (const scan::UnreadableRoot& root : results.unreadable) {
      Err("scan: " + TerminalSafe(root.path, ShowControls::Escaped) + ": " + root.reason + "\n");
    }
    Out(report.out);
    if (results.excluded > 0) Err("scan: " + std::to_string(results.excluded) + " path(s) excluded\n");
    reportSkipped(results);
    if (!results.findings.empty()) {
      self.SetExitStatus(1);
    } else if (!results.unreadable.empty()) {
      self.SetExitStatus(2);
    }
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
