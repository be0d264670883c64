#include "web/server.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/net.hpp"
#include "web/access.hpp"
#include "web/handlers.hpp"
#include "web/router.hpp"

namespace sv::web {
namespace {

// Enough workers that the browser's parallel connections, each kept alive
// by a worker, never make a request wait for another's connection to close.
constexpr size_t kWorkers = 32;

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.content_type.empty()) {
    res.set_content(reply.body, reply.content_type.c_str());
  } else {
    res.body = reply.body;
  }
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

// Body fields first (URL-encoded or multipart), then the query's.
Form FormOf(const httplib::Request& req) {
  Form form;
  if (req.is_multipart_form_data()) {
    for (const auto& [name, file] : req.files) form.emplace(name, file.content);
  } else if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    ParseFormText(req.body, &form);
  }
  ParseFormText(QueryOf(req.target), &form);
  return form;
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

Server::Server(ServerConfig config) : config_(std::move(config)) {}
Server::~Server() = default;

std::string Server::ListenAddress() const {
  bool v6 = config_.bind.find(':') != std::string::npos;
  return (v6 ? "[" + config_.bind + "]" : config_.bind) + ":" + std::to_string(config_.port);
}

Status Server::Start() {
  auto pages = Pages::Load();
  if (!pages) return Wrap("parsing templates", pages.error());
  Handlers handlers(*config_.vault, config_.vault_path, config_.password, *pages);
  const int port = config_.port;
  const std::string& token = config_.token;

  auto srv = std::make_unique<httplib::Server>();
  srv->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  srv->set_payload_max_length(kMaxBodyBytes);
  srv->set_keep_alive_max_count(1000);
  srv->set_default_headers({{"Referrer-Policy", "no-referrer"}});

  auto route = [&handlers](const httplib::Request& req, httplib::Response& res) {
    Routed routed = Match(req.method, PathOf(req.target));
    if (!routed.route) {
      Reply refusal = routed.status == 405 ? Refusal(405, "Method Not Allowed")
                                           : Refusal(404, "404 page not found");
      if (routed.status == 405) refusal.headers.emplace_back("Allow", routed.allow);
      return Send(res, refusal);
    }
    Send(res, handlers.Handle(*routed.route, routed.params, routed.rest, FormOf(req)));
  };

  // Runs on the request line and headers, before a body is read, so a
  // refused request never has its body taken in.
  srv->set_pre_routing_handler([&, port](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!HostAllowed(req.get_header_value("Host"), port)) {
      Send(res, Refusal(403, "forbidden"));
      return R::Handled;
    }
    switch (CheckAccess(req.method, QueryOf(req.target), req.get_header_value("Cookie"), token, port)) {
      case Access::kRefused:
        Send(res, Refusal(401, "unauthorized"));
        return R::Handled;
      case Access::kExchange:
        res.status = 303;
        res.set_header("Set-Cookie", SessionCookie(port, token));
        res.set_header("Location", WithoutToken(PathOf(req.target), QueryOf(req.target)));
        return R::Handled;
      case Access::kAllowed:
        break;
    }
    const std::string origin = req.get_header_value("Origin");
    if (!OriginAllowed(req.method, req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt, port)) {
      Send(res, Refusal(403, "forbidden"));
      return R::Handled;
    }
    if (HasBody(req.method)) return R::Unhandled;  // the body is read, then route() runs
    route(req, res);
    return R::Handled;
  });
  srv->Post(".*", route);
  srv->Put(".*", route);
  srv->Patch(".*", route);
  srv->Delete(".*", route);
  // The library's own refusals (a body too large, a request it cannot read)
  // come without a body; give them the same plain-text form as ours.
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
  if (port < 0 || port > 65535) return Wrap("listening on " + address, Error("invalid port"));
  if (!srv->bind_to_port(config_.bind, port)) {
    // The library keeps no reason; binding once more tells it.
    Status reason = platform::TryListen(config_.bind, port);
    return Wrap("listening on " + address,
                reason ? Error("bind: could not listen") : reason.error());
  }
  if (listen_fd >= 0) platform::WidenBacklog(listen_fd);
  {
    std::lock_guard lock(mu_);
    if (stopping_) return {};
    srv_ = std::move(srv);
  }
  srv_->listen_after_bind();
  served_ = true;
  return {};
}

void Server::Shutdown() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  if (!srv_) return;  // Start sees stopping_ before it serves
  // stop() does nothing until the listening loop has begun, which Start
  // enters just after handing srv_ over: wait for that, or for its end.
  for (int i = 0; i < 1000 && !srv_->is_running() && !served_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  srv_->stop();
}

}  // namespace sv::web
