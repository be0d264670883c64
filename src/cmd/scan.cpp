#include "cmd/scan.hpp"

#include "cmd/output.hpp"
#include "cmd/scan_report.hpp"
#include "detector/scanner.hpp"
#include "platform/files.hpp"
#include "scan/tree.hpp"
#include "util/text.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newScanCmd() {
  auto cmd = std::make_unique<Command>("scan [path...]", "Scan files for leaked secrets and credentials");
  cmd->long_help =
      "Scans files for leaked secrets and credentials (API keys, tokens, passwords, \u2026).\n\n"
      "Paths default to the current directory. Dot-directories (.git, .idea, \u2026),\n"
      "binary files, and files larger than 10 MB are skipped automatically.\n\n"
      "Exit code 1 when findings are present, 2 when there are none but a path\n"
      "could not be read.";
  cmd->args = Args::Any();
  auto report_path = std::make_shared<std::string>();
  cmd->StringFlag(report_path.get(), "report", 0, "", "save plain-text report to file");
  cmd->run = [report_path](Command& self, const std::vector<std::string>& args) -> Status {
    detector::Scanner scanner = detector::NewScanner({});
    std::vector<std::string> paths = args.empty() ? std::vector<std::string>{"."} : args;
    SV_ASSIGN(scan::Results results, scan::ScanPaths(scanner, paths, scan::DefaultWorkers()));

    std::string report = renderOutput(results.findings, results.files_scanned, stdoutIsTerminal());
    if (!report_path->empty()) {
      auto written = platform::WriteFile(*report_path, stripANSI(report), 0600);
      if (!written) return Wrap("writing report", written.error());
      Err("Report saved to " + *report_path + "\n");
    }
    // A path that could not be read is no proof of a clean tree: a typo in
    // a hook's path list must not pass.
    for (const scan::UnreadableRoot& root : results.unreadable) {
      Err("scan: " + TerminalSafe(root.path, ShowControls::Escaped) + ": " + root.reason + "\n");
    }
    Out(report);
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
