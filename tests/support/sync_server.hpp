// A small Tarnwick sync server for tests, on 127.0.0.1 at a free port,
// speaking what sv's cloud client relies on: the store listing with its
// access token, and GET and PUT of a store's sync address with the store
// token. Switches make a route answer a chosen status and body, or hang
// until the server stops. Started by the constructor, stopped by the
// destructor; every method may be called while requests are served.
#pragma once

#include <httplib.h>
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "util/encoding.hpp"
#include "util/json.hpp"

namespace sv::testing {

class SyncServer {
 public:
  struct Store {
    std::string id;
    std::string name;
    std::string token;       // the store token the sync routes require
    int64_t version = 0;     // 0 while empty
    std::string file;        // the stored bytes
    std::string updated_at;  // RFC 3339
  };

  // What the server saw of one request.
  struct Seen {
    std::string method, path, authorization, content_type, body;
  };

  // A chosen answer for a route: "stores", "GET sync" or "PUT sync".
  struct Answer {
    int status = 200;
    std::string body;
    bool hang = false;  // never answer until the server stops
    std::string location;  // a Location header, for redirects
  };

  std::string access_token = "tw_test";
  // How long an upload takes once the server has it, before it is stored:
  // a slow network, so other processes run while an upload is in flight.
  std::atomic<int> upload_delay_ms{0};
  // Uploads then take anywhere from none to twice that, so one that starts
  // later may well land first.
  std::atomic<bool> upload_jitter{false};

  SyncServer() {
    server_.Get("/api/v1/sorvane/stores", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      if (Forced("stores", res)) return;
      std::lock_guard lock(mu_);
      if (req.get_header_value("Authorization") != "Bearer " + access_token) {
        res.status = 401;
        res.set_content(R"({"error":"bad credentials"})", "application/json");
        return;
      }
      Json stores = Json::array();
      for (const auto& id : order_) {
        const Store& s = stores_.at(id);
        stores.push_back({{"id", s.id}, {"name", s.name}, {"version", s.version}});
      }
      res.set_content(Json{{"stores", stores}}.dump(), "application/json");
    });
    server_.Get(R"(/api/v1/sorvane/sync/([^/]+)/)", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      if (Forced("GET sync", res)) return;
      std::lock_guard lock(mu_);
      Store* s = Authorized(req, res);
      if (!s) return;
      Json record = {{"version", s->version},
                     {"hash", s->version > 0 ? Hash(s->file) : ""},
                     {"data", s->version > 0 ? Base64Encode(s->file) : ""},
                     {"updated_at", s->updated_at}};
      res.set_content(record.dump(), "application/json");
    });
    server_.Put(R"(/api/v1/sorvane/sync/([^/]+)/)", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      if (Forced("PUT sync", res)) return;
      if (int delay = upload_delay_ms.load(); delay > 0) {
        if (upload_jitter.load()) {
          std::lock_guard lock(mu_);
          delay = static_cast<int>(jitter_() % static_cast<unsigned>(2 * delay + 1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      std::lock_guard lock(mu_);
      Store* s = Authorized(req, res);
      if (!s) return;
      auto parsed = JsonParse(req.body);
      const Json* data = parsed ? FindField(*parsed, "data") : nullptr;
      auto bytes = data && data->is_string() ? Base64Decode(data->get<std::string>())
                                             : Result<std::string>(Fail("no data"));
      if (!bytes) {
        res.status = 400;
        res.set_content("bad upload\n", "text/plain");
        return;
      }
      s->file = *bytes;
      s->version += 1;
      s->updated_at = "2024-05-01T13:45:00Z";
      res.set_content(Json{{"version", s->version}}.dump(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~SyncServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  void AddStore(Store store) {
    std::lock_guard lock(mu_);
    order_.push_back(store.id);
    stores_[store.id] = std::move(store);
  }
  // Puts a file in the store as a push would.
  void SetFile(const std::string& id, const std::string& file) {
    std::lock_guard lock(mu_);
    Store& s = stores_.at(id);
    s.file = file;
    s.version += 1;
    s.updated_at = "2024-05-01T13:45:00Z";
  }
  Store Get(const std::string& id) {
    std::lock_guard lock(mu_);
    return stores_.at(id);
  }
  void Force(const std::string& route, std::optional<Answer> answer) {
    std::lock_guard lock(mu_);
    if (answer) {
      forced_[route] = *answer;
    } else {
      forced_.erase(route);
    }
  }
  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  static std::string Hash(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return HexEncode(std::string(reinterpret_cast<char*>(digest), sizeof digest));
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                     req.get_header_value("Content-Type"), req.body});
  }

  bool Forced(const std::string& route, httplib::Response& res) {
    std::unique_lock lock(mu_);
    auto it = forced_.find(route);
    if (it == forced_.end()) return false;
    Answer answer = it->second;
    if (answer.hang) {
      released_.wait(lock, [this] { return stopping_; });
      res.status = 503;
      return true;
    }
    res.status = answer.status;
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    res.set_content(answer.body, "application/json");
    return true;
  }

  // The store named in the path when the request carries its token; else
  // the answer is set to 404 or 401 and nullptr returned. Called locked.
  Store* Authorized(const httplib::Request& req, httplib::Response& res) {
    auto it = stores_.find(req.matches[1].str());
    if (it == stores_.end()) {
      res.status = 404;
      res.set_content("no such store\n", "text/plain");
      return nullptr;
    }
    if (req.get_header_value("Authorization") != "Bearer " + it->second.token) {
      res.status = 401;
      res.set_content("bad store token\n", "text/plain");
      return nullptr;
    }
    return &it->second;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, Store> stores_;
  std::vector<std::string> order_;
  std::map<std::string, Answer> forced_;
  std::vector<Seen> seen_;
  std::minstd_rand jitter_{20240501};
};

}  // namespace sv::testing
