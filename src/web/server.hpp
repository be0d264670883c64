// The web manager's HTTP server on a loopback address. Connections are
// read by our own loop in front of the HTTP library: a request's head must
// arrive whole within a few seconds (however it trickles), it is checked
// for lax forms (head.hpp), and a connection idle between requests is
// closed soon, each connection on a thread of its own so that slow ones
// hold up no other. Every request then passes the Host check, the cookie
// or one-time token check and the Origin rule (in that order, see
// access.hpp) before the router sends it to its handler. One server per
// run; Listen and Serve run in the serving thread while Shutdown may be
// called from any other thread, before, during or after them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/vault.hpp"

namespace sv::web {

// A request body may hold a value of the largest size even when every
// byte of it is percent-encoded, with room for the other fields.
inline constexpr size_t kMaxBodyBytes = 3 * vault::kMaxValueBytes + (64 << 10);

struct ServerConfig {
  vault::Vault* vault = nullptr;  // the open vault, shared by every request
  std::string vault_path;         // every save writes there
  Secret password;                // the master password, for every save
  int port = 7777;                 // 0: the kernel picks one
  std::string bind = "127.0.0.1";  // "127.0.0.1" or "::1"
  std::string token;               // the address's one-time token
  // Told once, from a request's thread, when the vault file can no longer
  // be saved with the password: another process replaced it with one that
  // does not open with it.
  std::function<void(const std::string& message)> on_unsavable;
};

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();

  // "127.0.0.1:7777", "[::1]:7777", with the bound port once listening.
  std::string ListenAddress() const;
  // "http://127.0.0.1:7777/?token=…": the address of the socket bound,
  // which is the one to open. Valid after Listen.
  std::string OpenAddress() const;
  int port() const { return port_; }

  // Loads the templates and binds the listener; fails with "parsing
  // templates: …" or "listening on ADDRESS: …".
  Status Listen();
  // Serves until Shutdown, then returns success. Call after Listen.
  Status Serve();
  // Listen, then Serve.
  Status Start();
  // Stops accepting at once, closes idle and half-read connections, and
  // lets requests in progress finish; Serve then returns. Called before
  // Serve, it makes Serve return at once.
  void Shutdown();

 private:
  class Http;
  struct State;

  ServerConfig config_;
  int port_;
  std::shared_ptr<State> state_;        // what every request's thread reads
  std::mutex mu_;                       // guards srv_ and stopping_
  std::unique_ptr<Http> srv_;           // set by Listen
  bool stopping_ = false;
  bool serving_ = false;                // Serve has passed its check of stopping_
  std::atomic<bool> served_ = false;    // the listening loop has ended
};

}  // namespace sv::web
