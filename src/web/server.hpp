// The web manager's HTTP server on a loopback address: every request passes
// the Host check, the token or cookie check and the Origin rule (in that
// order, see access.hpp) before the router sends it to its handler. One
// server per run; Start blocks in the serving thread while Shutdown may be
// called from any other thread, before, during or after Start.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/vault.hpp"

namespace httplib {
class Server;
}

namespace sv::web {

// Request bodies beyond this get 413.
inline constexpr size_t kMaxBodyBytes = size_t{1} << 20;

struct ServerConfig {
  vault::Vault* vault = nullptr;  // the open vault, shared by every request
  std::string vault_path;         // every save writes there
  Secret password;                // the master password, for every save
  int port = 7777;
  std::string bind = "127.0.0.1";  // "127.0.0.1" or "::1"
  std::string token;               // the run's access token
};

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();

  // "127.0.0.1:7777", "[::1]:7777".
  std::string ListenAddress() const;
  // Loads the templates, listens and serves until Shutdown. Returns success
  // after a Shutdown; fails with "parsing templates: …" or
  // "listening on ADDRESS: …".
  Status Start();
  // Stops accepting at once and lets requests in progress finish; Start
  // then returns. Called before Start, it makes Start return at once.
  void Shutdown();

 private:
  ServerConfig config_;
  std::mutex mu_;                         // guards srv_ and stopping_
  std::unique_ptr<httplib::Server> srv_;  // set while Start serves
  bool stopping_ = false;
  std::atomic<bool> served_ = false;  // the listening loop has ended
};

}  // namespace sv::web
