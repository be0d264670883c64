// Timed unlock sessions: a project's secrets in ~/.sorvane/sessions, sealed
// under a fresh session key that is itself sealed with a key bound to this
// machine. Reads are forgiving: anything damaged, foreign or expired reads as
// no session. Writers of one project's session are serialised across threads
// and processes, so a session file never pairs with another session's key.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/vault.hpp"

namespace sv::vault {

using TimePoint = platform::Clock::time_point;

// Which session: one project of one vault file. A session opened from one
// vault never serves another vault's commands.
struct SessionOf {
  SessionOf(std::string project_name, std::string scope = "")
      : project(std::move(project_name)), vault_scope(std::move(scope)) {}
  SessionOf(const char* project_name) : SessionOf(std::string(project_name)) {}
  std::string project;
  std::string vault_scope;  // "" for the default vault, else SessionScope
  // The stem of the session's two file names. The default vault's sessions
  // keep the names they always had.
  std::string FileID() const;
};
// The scope of the vault file at vault_path: "" for the default vault
// (compared after resolving links), else its resolved absolute path.
std::string SessionScope(const std::string& vault_path);

// Where a session's key is kept, beside its file.
struct SessionKeyStore {
  std::function<Status(const SessionOf& session, std::string_view key)> store;
  std::function<Result<Secret>(const SessionOf& session)> load;
  std::function<void(const SessionOf& session)> remove;
};
// The key sealed under the machine's own key in the sessions directory;
// its writes show their steps to hooks when given.
SessionKeyStore MachineKeyStore(platform::FileSystemHooks* hooks = nullptr);

// What sessions depend on besides their files: the clock that decides
// expiry, the key store, and the steps of the session file's durable
// write. Commands use RealSessions(); tests pass a stopped clock, a key
// store that fails, or hooks that hold a write at its worst moment.
struct SessionEnv {
  explicit SessionEnv(platform::FileSystemHooks* steps = nullptr);
  std::function<TimePoint()> now;
  SessionKeyStore keys;
  platform::FileSystemHooks* hooks = nullptr;
};
// The real clock and the machine key store; never changes.
const SessionEnv& RealSessions();

// Writes both files and returns the expiry (UTC, whole seconds).
Result<TimePoint> CreateSession(const SessionOf& session, const Secrets& secrets,
                                std::chrono::nanoseconds ttl, const SessionEnv& env = RealSessions());
// The secrets of an active session, nullopt when there is none (a record
// naming another project is none either). Only a bad key or a damaged
// plaintext come with an error.
Result<std::optional<Secrets>> LoadSession(const SessionOf& session,
                                           const SessionEnv& env = RealSessions());
struct SessionStatus {
  TimePoint expires;
  bool active = false;
};
// Reads only the session file; deletes an expired session.
SessionStatus SessionInfo(const SessionOf& session, const SessionEnv& env = RealSessions());
// Re-creates an active session with new secrets and the same expiry;
// does nothing without one.
Status RefreshSession(const SessionOf& session, const Secrets& secrets,
                      const SessionEnv& env = RealSessions());
// Removes both files. Fails only when the session file is there and could
// not be removed: the session is then still active.
Status DeleteSession(const SessionOf& session, const SessionEnv& env = RealSessions());

// Exposed for tests of the file layout.
std::string SafeProjectID(const std::string& project);
Result<std::string> SessionPath(const SessionOf& session);
Result<std::string> SessionKeyPath(const SessionOf& session);
std::string MachineSecret();

}  // namespace sv::vault
