#include "web/server.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

#include "platform/net.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"
#include "util/encoding.hpp"
#include "web/access.hpp"
#include "web/handlers.hpp"
#include "web/head.hpp"
#include "web/router.hpp"

namespace sv::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A request's head must be whole this long after its first byte, however
// slowly it trickles in: a per-read limit alone lets a byte a second hold
// a connection for ever.
constexpr auto kHeadDeadline = std::chrono::seconds(3);
// A connection with no next request this long after an answer is closed.
constexpr auto kIdleLimit = std::chrono::seconds(2);
// Each read or write of a body or an answer, and a body as a whole (the
// largest at a slow pace).
constexpr auto kIoTimeout = std::chrono::seconds(5);
constexpr auto kBodyDeadline = std::chrono::seconds(60);
// Connections beyond this are refused with 503 at once; each one costs a
// thread for at most the limits above before it sends a whole head.
constexpr size_t kMaxConnections = 1024;
constexpr int kMaxRequestsPerConnection = 1000;

constexpr const char* kSpentToken =
    "this address was already used: go back to the tab already open, or restart sv manage for a "
    "new address";

// Set by the request's checks when the connection must close after the
// answer: a refused request's body was never read. Each connection runs
// on one thread from head to answer.
thread_local bool t_close_after = false;

// Every open connection, so a stop can wake the threads waiting on them.
// A connection is busy from a whole head to the end of its answer; a stop
// lets busy ones finish and ends the rest at once.
class Connections {
 public:
  bool Add(int fd) {
    std::lock_guard lock(mu_);
    if (stopping_ || busy_.size() >= kMaxConnections) return false;
    busy_.emplace(fd, false);
    return true;
  }
  void Remove(int fd) {
    std::lock_guard lock(mu_);
    busy_.erase(fd);
  }
  // False when the server is stopping: the connection must end.
  bool SetBusy(int fd, bool busy) {
    std::lock_guard lock(mu_);
    busy_[fd] = busy;
    return !stopping_;
  }
  void ThreadStarted() {
    std::lock_guard lock(mu_);
    ++threads_;
  }
  void ThreadEnded() {
    std::lock_guard lock(mu_);
    if (--threads_ == 0) done_.notify_all();
  }
  void StopAll() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    for (const auto& [fd, busy] : busy_) {
      if (!busy) platform::ShutdownSocket(fd);
    }
    done_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable done_;
  std::map<int, bool> busy_;
  size_t threads_ = 0;
  bool stopping_ = false;
};

// A thread per connection, so that connections waiting for their heads
// hold up no other; the limits above bound how long each one lives.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::shared_ptr<Connections> c) : conns_(std::move(c)) {}
  void enqueue(std::function<void()> fn) override {
    conns_->ThreadStarted();
    try {
      std::thread([fn, c = conns_] {
        fn();
        c->ThreadEnded();
      }).detach();
    } catch (const std::system_error&) {
      fn();  // no thread to be had: serve it here rather than drop it
      conns_->ThreadEnded();
    }
  }
  void shutdown() override { conns_->StopAll(); }

 private:
  std::shared_ptr<Connections> conns_;
};

// One connection as the library reads and writes it: first whatever this
// loop read ahead (the head, perhaps the start of a body or of the next
// request), then the socket, within the body's deadline.
class ConnStream final : public httplib::Stream {
 public:
  explicit ConnStream(int fd) : fd_(fd) {}

  enum class Head { kReady, kGone, kRefused };
  // Waits up to idle for a request to begin, then up to kHeadDeadline for
  // its whole head. On kRefused, *status says why.
  Head ReadHead(Clock::duration idle, int* status) {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    if (buf_.empty() && platform::WaitReadable(fd_, Ms(idle)) != platform::Ready::kYes) {
      return Head::kGone;
    }
    const auto deadline = Clock::now() + kHeadDeadline;
    while (true) {
      if (size_t end = HeadEnd(buf_); end != std::string::npos) {
        *status = CheckHead(std::string_view(buf_).substr(0, end));
        return *status == 0 ? Head::kReady : Head::kRefused;
      }
      if (buf_.size() > kMaxHeadBytes) {
        *status = 431;
        return Head::kRefused;
      }
      auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero() ||
          platform::WaitReadable(fd_, Ms(left)) != platform::Ready::kYes) {
        return Head::kGone;
      }
      char chunk[4096];
      ssize_t n = platform::ReadSome(fd_, chunk, sizeof chunk);
      if (n <= 0) return Head::kGone;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  void StartBody() { body_deadline_ = Clock::now() + kBodyDeadline; }
  bool WriteAll(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = write(text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool is_readable() const override {
    if (pos_ < buf_.size()) return true;
    auto left = std::min<Clock::duration>(kIoTimeout, body_deadline_ - Clock::now());
    return left > Clock::duration::zero() &&
           platform::WaitReadable(fd_, Ms(left)) == platform::Ready::kYes;
  }
  bool is_writable() const override {
    return platform::WaitWritable(fd_, Ms(kIoTimeout)) == platform::Ready::kYes;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < buf_.size()) {
      size_t n = std::min(size, buf_.size() - pos_);
      std::memcpy(ptr, buf_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    return platform::ReadSome(fd_, ptr, size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return platform::WriteSome(fd_, ptr, size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::SocketAddress(fd_, false, &ip, &port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::SocketAddress(fd_, true, &ip, &port);
  }
  socket_t socket() const override { return fd_; }

 private:
  static milliseconds Ms(Clock::duration d) {
    return std::max(milliseconds(1), std::chrono::ceil<milliseconds>(d));
  }

  int fd_;
  std::string buf_;  // read ahead; the library has taken buf_[0, pos_)
  size_t pos_ = 0;
  Clock::time_point body_deadline_ = Clock::now();
};

// Moves the body in: a project's secret area is tens of kilobytes.
void Send(httplib::Response& res, Reply reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
  res.body = std::move(reply.body);
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }
std::string_view QueryOf(std::string_view target) {
  size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// "a=1&b=x+y" into fields, keeping the first of repeated names; pairs that
// do not decode are left out.
void ParseFormText(std::string_view text, Form* form) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string name(pair.substr(0, eq)), value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    for (auto* part : {&name, &value}) {
      for (char& c : *part) if (c == '+') c = ' ';
    }
    auto n = PercentDecode(name), v = PercentDecode(value);
    if (n && v) form->emplace(std::move(*n), std::move(*v));
  }
}

// Body fields (URL-encoded or multipart), read through the library's
// reader so that no limit but kMaxBodyBytes applies; 0 on success, else
// the status to refuse with.
int ReadForm(const httplib::Request& req, const httplib::Response& res,
             const httplib::ContentReader& reader, Form* form) {
  bool too_large = false;
  size_t total = 0;
  auto room = [&](size_t n) {
    total += n;
    too_large = total > kMaxBodyBytes;
    return !too_large;
  };
  bool ok = false;
  if (req.is_multipart_form_data()) {
    std::vector<std::pair<std::string, std::string>> parts;
    ok = reader(
        [&](const httplib::MultipartFormData& part) {
          parts.emplace_back(part.name, "");
          return true;
        },
        [&](const char* data, size_t n) {
          if (!room(n) || parts.empty()) return false;
          parts.back().second.append(data, n);
          return true;
        });
    for (auto& [name, value] : parts) form->emplace(name, std::move(value));
  } else {
    std::string body;
    ok = reader([&](const char* data, size_t n) {
      if (!room(n)) return false;
      body.append(data, n);
      return true;
    });
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      ParseFormText(body, form);
    }
  }
  if (ok) return 0;
  return too_large || res.status == 413 ? 413 : 400;
}

std::string StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "request refused (status " + std::to_string(status) + ")";
  }
}

bool HasBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

struct Server::State {
  std::optional<Pages> pages;
  std::unique_ptr<Handlers> handlers;
  std::string session;                // the cookie's value
  std::atomic<bool> token_used = false;
};

// The library with our connection loop in front of its request parser.
class Server::Http : public httplib::Server {
 public:
  explicit Http(std::shared_ptr<Connections> conns) : conns_(std::move(conns)) {
    new_task_queue = [c = conns_] { return new ThreadPerConnection(c); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnStream strm(sock);
    if (!conns_->Add(sock)) {
      strm.WriteAll(RawRefusal(503));
    } else {
      Clock::duration wait = kHeadDeadline;  // the first request comes at once
      for (int n = 0; n < kMaxRequestsPerConnection; ++n) {
        int status = 0;
        auto head = strm.ReadHead(wait, &status);
        if (head == ConnStream::Head::kGone) break;
        if (head == ConnStream::Head::kRefused) {
          strm.WriteAll(RawRefusal(status));
          break;
        }
        if (!conns_->SetBusy(sock, true)) break;
        strm.StartBody();
        t_close_after = false;
        bool closed = false;
        bool last = n + 1 == kMaxRequestsPerConnection;
        bool ok = process_request(strm, last, closed, [](httplib::Request&) {});
        if (!conns_->SetBusy(sock, false) || !ok || closed || t_close_after) break;
        wait = kIdleLimit;
      }
      conns_->Remove(sock);
    }
    platform::ShutdownSocket(sock);
    platform::CloseSocket(sock);
    return true;
  }

  std::shared_ptr<Connections> conns_;
};

Server::Server(ServerConfig config)
    : config_(std::move(config)), port_(config_.port), state_(std::make_shared<State>()) {}
Server::~Server() = default;

std::string Server::ListenAddress() const {
  bool v6 = config_.bind.find(':') != std::string::npos;
  return (v6 ? "[" + config_.bind + "]" : config_.bind) + ":" + std::to_string(port_);
}

std::string Server::OpenAddress() const {
  return "http://" + ListenAddress() + "/?token=" + config_.token;
}

Status Server::Listen() {
  auto pages = Pages::Load();
  if (!pages) return Wrap("parsing templates", pages.error());
  State& st = *state_;
  st.pages = std::move(*pages);
  st.handlers = std::make_unique<Handlers>(*config_.vault, config_.vault_path, config_.password,
                                           *st.pages, config_.on_unsavable);
  auto session = platform::SecureRandom(32);
  if (!session) return Wrap("starting the server", session.error());
  st.session = HexEncode(*session);

  auto srv = std::make_unique<Http>(std::make_shared<Connections>());
  srv->set_payload_max_length(kMaxBodyBytes);
  srv->set_keep_alive_max_count(kMaxRequestsPerConnection);
  srv->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kIdleLimit).count());
  httplib::Headers always;
  for (const auto& [name, value] : AnswerHeaders()) always.emplace(name, value);
  srv->set_default_headers(always);

  auto route = [this](const httplib::Request& req, httplib::Response& res, const Form& form) {
    Routed routed = Match(req.method, PathOf(req.target));
    if (!routed.route) {
      Reply refusal = routed.status == 405 ? Refusal(405, "Method Not Allowed") : NotFound();
      if (routed.status == 405) refusal.headers.emplace_back("Allow", routed.allow);
      return Send(res, std::move(refusal));
    }
    Send(res, state_->handlers->Handle(*routed.route, routed.params, routed.rest, form));
  };

  // Runs on the request line and headers, before a body is read, so a
  // refused request never has its body taken in (and its connection then
  // closes, since the body is still on it).
  srv->set_pre_routing_handler([this, route](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    auto refuse = [&](Reply reply) {
      if (HasBody(req.method)) t_close_after = true;
      Send(res, reply);
      return R::Handled;
    };
    const int port = port_;  // the bound one, also when the kernel chose it
    if (!HostAllowed(req.get_header_value("Host"), port)) return refuse(Refusal(403, "forbidden"));
    switch (CheckAccess(req.method, QueryOf(req.target), req.get_header_value("Cookie"),
                        config_.token, state_->session, port)) {
      case Access::kRefused:
        return refuse(Refusal(401, "unauthorized"));
      case Access::kExchange:
        if (state_->token_used.exchange(true)) return refuse(Refusal(401, kSpentToken));
        res.status = 303;
        res.set_header("Set-Cookie", SessionCookie(port, state_->session));
        res.set_header("Location", "/");  // never anywhere the address could name
        return R::Handled;
      case Access::kAllowed:
        break;
    }
    const std::string origin = req.get_header_value("Origin");
    if (!OriginAllowed(req.method, req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt, port)) {
      return refuse(Refusal(403, "forbidden"));
    }
    if (HasBody(req.method)) return R::Unhandled;  // the body is read, then route() runs
    Form form;
    ParseFormText(QueryOf(req.target), &form);
    route(req, res, form);
    return R::Handled;
  });
  auto with_body = [route](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    Form form;
    if (int refused = ReadForm(req, res, reader, &form)) {
      t_close_after = true;
      return Send(res, Refusal(refused, StatusText(refused)));
    }
    ParseFormText(QueryOf(req.target), &form);
    route(req, res, form);
  };
  auto without_body = [route](const httplib::Request& req, httplib::Response& res) {
    Form form;
    ParseFormText(QueryOf(req.target), &form);
    route(req, res, form);
  };
  srv->Post(".*", with_body);
  srv->Put(".*", with_body);
  srv->Patch(".*", with_body);
  srv->Delete(".*", with_body);
  srv->Post(".*", without_body);
  srv->Put(".*", without_body);
  srv->Patch(".*", without_body);
  srv->Delete(".*", without_body);
  // The library's own refusals (a request it cannot read, a target too
  // long) come without a body; give them the same plain-text form as ours.
  srv->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    Send(res, Refusal(res.status, StatusText(res.status)));
  });

  // The library listens with a backlog of 5: a burst of connections (a
  // browser opening several, or many requests at once while saves keep both
  // cores busy) would overflow it and be reset. Listening again on the same
  // socket widens it.
  int listen_fd = -1;
  srv->set_socket_options([&listen_fd](int fd) {
    platform::PrepareListener(fd);
    listen_fd = fd;
  });

  const std::string address = ListenAddress();
  // The library would cut a larger number down to 16 bits and serve on
  // another port than the one printed.
  if (port_ < 0 || port_ > 65535) return Wrap("listening on " + address, Error("invalid port"));
  if (!srv->bind_to_port(config_.bind, port_)) {
    // The library keeps no reason; binding once more tells it.
    Status reason = platform::TryListen(config_.bind, port_);
    return Wrap("listening on " + address,
                reason ? Error("bind: could not listen") : reason.error());
  }
  if (listen_fd >= 0) {
    platform::WidenBacklog(listen_fd);
    if (int bound = platform::BoundPort(listen_fd); bound > 0) port_ = bound;
  }
  std::lock_guard lock(mu_);
  srv_ = std::move(srv);
  return {};
}

Status Server::Serve() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || !srv_) return {};
    serving_ = true;
  }
  srv_->listen_after_bind();
  served_ = true;
  return {};
}

Status Server::Start() {
  SV_TRY(Listen());
  return Serve();
}

void Server::Shutdown() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  if (!srv_ || !serving_) return;  // Serve sees stopping_ before it serves
  // stop() does nothing until the listening loop has begun, which Serve
  // enters just after checking stopping_: wait for that, or for its end.
  for (int i = 0; i < 1000 && !srv_->is_running() && !served_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  srv_->stop();
}

}  // namespace sv::web
