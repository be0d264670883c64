#include <memory>

#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/inject/dotenv.hpp"
#include "cmd/inject/hints.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "platform/files.hpp"
#include "platform/standard_input.hpp"
#include "platform/terminal.hpp"
#include "util/text.hpp"
#include "vault/change.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

struct ImportOptions {
  bool dry_run = false;
  bool no_overwrite = false;
};

// "-" names standard input.
bool isStdin(const std::string& file) { return file == "-"; }

// The file as parsed, read no further than the vault could ever hold, so
// /dev/zero or a runaway pipe fails at once instead of filling memory.
Result<DotEnv> readDotEnv(const std::string& file) {
  auto text = isStdin(file) ? platform::ReadStandardInput(vault::kMaxVaultFileBytes)
                            : platform::ReadFile(file, nullptr, vault::kMaxVaultFileBytes + 1);
  if (!text) {
    // A file that opened but could not be read fails as the parse does.
    if (text.error().Message().starts_with("open ")) return Wrap("opening file", text.error());
    return Wrap("parsing file", text.error());
  }
  if (text->size() > static_cast<size_t>(vault::kMaxVaultFileBytes)) {
    return Wrap("parsing file", Error((isStdin(file) ? "standard input" : file) + " is larger than 64 MiB"));
  }
  return parseDotEnv(*text);
}

// What the reader could not take, one line each; keys as they are stored.
int reportUnreadable(const DotEnv& parsed) {
  for (const auto& skip : parsed.Skipped()) {
    Err("Skipping key " + Quote(normalizeKeyInput(skip.key)) + ": " + skip.reason + "\n");
  }
  return static_cast<int>(parsed.Skipped().size());
}

// The entries that may be stored, keys normalised; the others are reported
// and counted as skipped.
std::vector<std::pair<std::string, std::string>> storable(const DotEnv& parsed, int& skipped) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [raw_key, value] : parsed.Entries()) {
    std::string key = normalizeKeyInput(raw_key);
    if (auto valid = vault::ValidateName(key); !valid) {
      Err("Skipping invalid key " + Quote(key) + ": " + valid.error().Text() + "\n");
      ++skipped;
    } else if (!ValidUtf8(value)) {
      // The vault cannot carry it, and rewriting it would change the secret.
      Err("Skipping key " + Quote(key) + ": value is not valid UTF-8 text\n");
      ++skipped;
    } else {
      entries.emplace_back(std::move(key), value);
    }
  }
  return entries;
}

}  // namespace

std::unique_ptr<Command> newImportCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("import <file>", "Import secrets from a .env file");
  cmd->long_help =
      "Import secrets from a .env file.\n\n"
      "\"-\" reads the file from standard input (from a terminal: until Ctrl+D,\n"
      "as cat reads); the master password is then typed on the terminal.";
  cmd->example =
      "  sv import .env\n  sv import secrets.env --project payment-service\n"
      "  sv import .env --dry-run\n  gpg -d secrets.env.gpg | sv import -";
  cmd->args = Args::Exact(1);
  auto opts = std::make_shared<ImportOptions>();
  cmd->BoolFlag(&opts->dry_run, "dry-run", 0, "print what would be imported without saving");
  cmd->BoolFlag(&opts->no_overwrite, "no-overwrite", 0, "skip keys that already exist");
  cmd->run = [&globals, opts](Command&, const std::vector<std::string>& args) -> Status {
    const std::string& file = args[0];
    SV_ASSIGN(DotEnv parsed, readDotEnv(file));
    if (parsed.Empty()) {
      Err("No variables found in file.\n");
      return {};
    }
    std::string project = resolveProject(globals);
    if (opts->dry_run) {
      reportUnreadable(parsed);
      Err("Dry run \xE2\x80\x93 would import into project " + Quote(project) + ":\n");
      for (const auto& [key, value] : parsed.Entries()) Err("  " + ErrShown(key) + "=" + ErrShown(value) + "\n");
      return {};
    }

    SV_ASSIGN(Unlocked u, unlockVault(globals, isStdin(file) ? vault::PromptInput::kTerminal
                                                     : vault::PromptInput::kStandardInput));
    int invalid = reportUnreadable(parsed);
    auto change = std::make_shared<vault::ImportChange>(project, storable(parsed, invalid),
                                                        opts->no_overwrite);
    SV_TRY(u.vault->Apply(change));
    SV_TRY(u.vault->Save(u.path, u.password.View()));
    warnUnrefreshed(finishWrite(vault::Writer::kImport, u.path, u.vault.get(), {.project = project}));

    // Counted after the save: keys another process added meanwhile are
    // checked again and may be skipped now.
    int skipped = invalid + change->skipped();
    std::string summary = "Imported " + std::to_string(change->imported()) +
                          " secret(s) into project " + Quote(project);
    if (skipped > 0) summary += " (" + std::to_string(skipped) + " skipped)";
    Err(summary + "\n");
    printProjectHint(project, isStdin(file) ? "" : file);
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
