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
#include "util/error.hpp"
#include "vault/vault.hpp"

namespace sv::vault {

using TimePoint = platform::Clock::time_point;

// Writes both files and returns the expiry (UTC, whole seconds).
Result<TimePoint> CreateSession(const std::string& project, const Secrets& secrets,
                                std::chrono::nanoseconds ttl);
// The secrets of an active session, nullopt when there is none. Only a bad
// key or a damaged plaintext come with an error.
Result<std::optional<Secrets>> LoadSession(const std::string& project);
struct SessionStatus {
  TimePoint expires;
  bool active = false;
};
// Reads only the session file; deletes an expired session.
SessionStatus SessionInfo(const std::string& project);
// Re-creates an active session with new secrets and the same expiry;
// does nothing without one.
Status RefreshSession(const std::string& project, const Secrets& secrets);
void DeleteSession(const std::string& project);

// The key store, replaceable as a whole (nothing in the program does).
struct SessionKeyStore {
  std::function<Status(const std::string& project, const std::string& key)> store;
  std::function<Result<std::string>(const std::string& project)> load;
  std::function<void(const std::string& project)> remove;
};
SessionKeyStore& KeyStore();

// Exposed for tests of the file layout.
std::string SafeProjectID(const std::string& project);
Result<std::string> SessionPath(const std::string& project);
Result<std::string> SessionKeyPath(const std::string& project);
std::string MachineSecret();

}  // namespace sv::vault
