/*
 * Implements `open`, which unlocks the vault once and stores the current project's secrets in a
 * timed session that later commands read without prompting. The --ttl text is parsed and bounded
 * before the password is asked. The session is created inside the vault's WithSaved callback. The
 * expiry it returns is printed with the time left.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/duration.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "platform/env.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newOpenCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>(
      "open", "Unlock the vault for a timed session \xE2\x80\x94 no password prompts for N hours");
  cmd->long_help =
      "Prompts for the master password once, then caches the secrets in an\n"
      "encrypted session so all other commands work without re-prompting.\n\n"
      "  sv open           # valid for 8 hours (default)\n"
      "  sv open --ttl 4h  # valid for 4 hours\n\n"
      "Stores encrypted session metadata under ~/.sorvane/sessions.\n"
      "The session key is kept outside that file in the OS credential store.\n\n"
      "Typical PyCharm workflow:\n"
      "  1. Run \"sv open\" once in the terminal\n"
      "  2. In Run Configuration: sv run -- python -m uvicorn main:app --reload\n"
      "  3. No password prompt for the next 8 hours";
  cmd->args = Args::None();
  auto ttl_text = std::make_shared<std::string>();
  cmd->StringFlag(ttl_text.get(), "ttl", 0, "8h", "session duration (e.g. 8h, 4h30m, 1h)");
  cmd->run = [&globals, ttl_text](Command&, const std::vector<std::string>&) -> Status {
    using namespace std::chrono;
    // With no flag the text is "8h" from the flag's default.
    auto ttl = parseDuration(*ttl_text);
    if (!ttl) return Wrap("invalid --ttl " + Quote(*ttl_text) + " (example: 8h, 4h30m)", ttl.error());
    // The bounds are inclusive: 1m and 24h are accepted, 30s and 25h refused, and no password is
    // asked for either.
    if (*ttl < minutes(1) || *ttl > hours(24)) return Fail("--ttl must be between 1m and 24h");
    SV_ASSIGN(Unlocked u, unlockVault(globals));
    std::string project = resolveProject(globals);
    // Created under the vault's lock from the file as it is then, so a
    // change another process saved since the password prompt is in it, and
    // a refresh after that save never lands before it.
    vault::TimePoint expires;
    // Set inside the callback and read after it, so the warning appears only once the session
    // exists.
    bool empty = false;
    auto created = u.vault->WithSaved(u.path, [&](const vault::Data& data) -> Status {
      auto found = data.projects.find(project);
      // A project missing from the vault gives an empty session rather than an error; the secrets
      // are copied out of data.
      const vault::Secrets secrets = found == data.projects.end() ? vault::Secrets{} : found->second.vars;
      empty = secrets.empty();
      // The session is keyed by sessionOf, the project together with the vault's scope. A failure
      // here returns from the callback and reaches created.
      SV_ASSIGN(expires, vault::CreateSession(sessionOf(globals, project), secrets, *ttl));
      return {};
    });
    if (!created) return Wrap("creating session", created.error());
    if (empty) Err("Warning: project " + Quote(project) + " has no secrets.\n");
    Err("\nSession opened  \xC2\xB7  project: " + project + "\n");
    // The time left is measured from now, after creation, so it shows a little under the --ttl
    // given.
    Err("Valid until:     " + platform::LocalClockTime(expires) + "  (" +
        fmtDuration(expires - platform::Now()) + ")\n");
    Err("\nAll sorvane commands now run without a password prompt.\n");
    Err("Run  sv close  to revoke the session early.\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
