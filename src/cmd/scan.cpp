#include "cmd/scan.hpp"

#include <string.h>  // explicit_bzero

#include <optional>

#include "cmd/output.hpp"
#include "cmd/project.hpp"
#include "cmd/scan_formats.hpp"
#include "cmd/scan_report.hpp"
#include "cmd/unlock.hpp"
#include "detector/scanner.hpp"
#include "platform/files.hpp"
#include "scan/staged.hpp"
#include "scan/stored_values.hpp"
#include "scan/tree.hpp"
#include "util/text.hpp"

namespace sv::cmd {
namespace {

struct ScanOptions {
  std::string report;
  std::string format = "text";
  bool staged = false;
  bool values = false;
};

// The report in the chosen form: for the terminal and for the file (the
// text form loses its colours there).
struct Rendered {
  std::string out;
  std::string file;  // only when a report file is asked for
};

// The current project's stored values as an extra matcher: from an open
// session, else through the master-password prompt. The copies the vault
// handed out are wiped once the matcher holds its own.
Result<std::unique_ptr<scan::StoredValues>> storedValues() {
  std::optional<vault::Secrets> secrets = trySession();
  std::string project;
  if (!secrets) {
    SV_ASSIGN(Unlocked u, unlockVault());
    project = resolveProject();
    secrets = u.vault->GetAll(project);
  }
  auto values = std::make_unique<scan::StoredValues>(*secrets);
  for (auto& [key, value] : *secrets) explicit_bzero(value.data(), value.size());
  if (values->skipped() > 0) {
    Err("scan: " + std::to_string(values->skipped()) + " stored value(s) shorter than " +
        std::to_string(scan::kMinStoredValueBytes) + " bytes skipped\n");
  }
  if (values->empty()) {
    if (project.empty()) project = resolveProject();
    Err("scan: no stored values to look for in project " + Quote(project) +
        "; scanning with the rules alone\n");
    return nullptr;
  }
  return values;
}

// The findings of the staged files, when listed, or else of the paths.
Result<scan::Results> findings(const std::optional<scan::StagedFiles>& staged,
                               const std::vector<std::string>& args, const scan::Matcher* extra) {
  detector::Scanner scanner = detector::NewScanner({});
  if (staged) return scan::ScanStaged(*staged, scanner, extra);
  std::vector<std::string> paths = args.empty() ? std::vector<std::string>{"."} : args;
  return scan::ScanPaths(scanner, paths, scan::DefaultWorkers(), extra);
}

// A staged scan that cannot read the index ends with status 2, as a scan
// whose paths cannot be read: a hook must not take it for a clean commit.
Status cannotScanStaged(Command& self, const Error& error) {
  Err("Error: scanning staged files: " + error.Text() + "\n");
  self.SetExitStatus(2);
  return {};
}

Rendered render(ReportFormat format, const scan::Results& results, bool to_file) {
  Rendered r;
  switch (format) {
    case ReportFormat::Json:
      r.out = renderJson(results.findings, results.files_scanned);
      break;
    case ReportFormat::Sarif:
      r.out = renderSarif(results.findings);
      break;
    case ReportFormat::Text: {
      const bool color = stdoutIsTerminal();
      r.out = renderOutput(results.findings, results.files_scanned, color);
      if (to_file) r.file = color ? stripANSI(r.out) : r.out;
      return r;
    }
  }
  if (to_file) r.file = r.out;
  return r;
}

}  // namespace

std::unique_ptr<Command> newScanCmd() {
  auto cmd = std::make_unique<Command>("scan [path...]", "Scan files for leaked secrets and credentials");
  cmd->long_help =
      "Scans files for leaked secrets and credentials (API keys, tokens, passwords, \u2026).\n\n"
      "Paths default to the current directory. Dot-directories (.git, .idea, \u2026),\n"
      "binary files, and files larger than 10 MB are skipped automatically.\n\n"
      "Exit code 1 when findings are present, 2 when there are none but a path\n"
      "could not be read.";
  cmd->args = Args::Any();
  auto opts = std::make_shared<ScanOptions>();
  cmd->StringFlag(&opts->report, "report", 0, "", "save plain-text report to file");
  cmd->StringFlag(&opts->format, "format", 0, "text", "report form: text, json or sarif (also for --report)");
  cmd->BoolFlag(&opts->staged, "staged", 0, "scan what is staged for the next git commit (no paths)");
  cmd->BoolFlag(&opts->values, "values", 0, "also find the project's stored values, verbatim (unlocks the vault)");
  cmd->run = [opts](Command& self, const std::vector<std::string>& args) -> Status {
    SV_ASSIGN(ReportFormat format, parseReportFormat(opts->format));
    if (opts->staged && !args.empty()) return Fail("--staged takes no path arguments");
    // The repository is asked first, so that no password is asked for a
    // scan that cannot happen.
    std::optional<scan::StagedFiles> staged;
    if (opts->staged) {
      auto listed = scan::ListStaged();
      if (!listed) return cannotScanStaged(self, listed.error());
      staged = std::move(*listed);
    }
    std::unique_ptr<scan::StoredValues> values;
    if (opts->values) {
      SV_ASSIGN(values, storedValues());
    }
    auto found = findings(staged, args, values.get());
    if (!found && staged) return cannotScanStaged(self, found.error());
    if (!found) return std::unexpected(found.error());
    const scan::Results& results = *found;

    Rendered report = render(format, results, !opts->report.empty());
    if (!opts->report.empty()) {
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
