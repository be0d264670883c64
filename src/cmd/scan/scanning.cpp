#include "cmd/scan/scan.hpp"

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

Status Scan(Command& self, const ScanOptions& options, const std::vector<std::string>& args) {
  SV_ASSIGN(ReportFormat format, parseReportFormat(options.format));
  SV_ASSIGN(bool color, useColor(options.color));
  if (options.staged && !args.empty()) return Fail("--staged takes no path arguments");
  if (!scansStdin(args) && std::find(args.begin(), args.end(), "-") != args.end()) {
    return Fail("\"-\" (standard input) is scanned alone, without other paths");
  }
  const bool of_history = options.history || options.history_only || !options.since.empty();
  if (of_history && options.staged) return Fail("--history and --staged cannot be combined");
  if (of_history && args.size() > 1) return Fail("--history takes one repository");
  std::optional<std::vector<std::string>> baseline;
  if (!options.baseline.empty()) {
    auto text = platform::ReadRegularFile(options.baseline, int64_t{64} << 20);
    if (!text) return badBaseline(self, options.baseline, text.error());
    auto known = parseBaseline(*text);
    if (!known) return badBaseline(self, options.baseline, known.error());
    baseline = std::move(*known);
  }
  // The repository is asked first, so that no password is asked for a
  // scan that cannot happen.
  std::optional<scan::StagedFiles> staged;
  if (options.staged) {
    auto listed = scan::ListStaged();
    if (!listed) return cannotScanStaged(self, listed.error());
    staged = std::move(*listed);
  }
  if (of_history && options.values) {
    if (auto readable = scan::CheckRepository(args.empty() ? "" : args[0]); !readable) {
      return cannotScanHistory(self, readable.error());
    }
  }
  std::unique_ptr<scan::StoredValues> values;
  if (options.values) {
    SV_ASSIGN(values, storedValues(options.globals, scansStdin(args) ? vault::PromptInput::kTerminal
                                                    : vault::PromptInput::kStandardInput));
  }
  std::optional<scan::HistoryCounts> history;
  if (of_history) history.emplace();
  auto found = history ? historyFindings(args.empty() ? "" : args[0], options.since, options.history_only,
                                         options.exclude, values.get(), *history)
                       : findings(staged, args, values.get(), options.exclude);
  if (!found && history) return cannotScanHistory(self, found.error());
  if (!found && staged) return cannotScanStaged(self, found.error());
  if (!found) return std::unexpected(found.error());
  scan::Results& results = *found;
  if (baseline) applyBaseline(*baseline, results);

  Rendered report = render(format, results, !options.report.empty(), color, history ? &*history : nullptr);
  if (!options.report.empty()) {
    if (auto vault_path = resolveVaultPath(options.globals);
        vault_path && vault::IsVaultFile(options.report, *vault_path)) {
      return Fail("writing report: " + options.report + " is the vault file");
    }
    // Replaced by rename, never written through; a report the user keeps
    // keeps the permissions given it, a new one is 0600.
    auto written = platform::ReplaceFile(options.report, report.file, platform::ModeToKeep(options.report, 0600));
    if (!written) return Wrap("writing report", written.error());
    Err("Report saved to " + options.report + "\n");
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
}

}  // namespace sv::cmd
