// The HTTP client sv talks to its sync server with (libcurl underneath).
// Every Send uses a fresh connection with a total time limit and nothing
// else configured: no redirects are followed, only http and https are
// spoken, and HTTPS always verifies the server's certificate and name
// against the system's trust store. Safe to call from several threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace sv::platform {

struct HttpRequest {
  std::string method;  // "GET", "PUT", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // read whole; the connection is closed before return
};

// A request for url. Fails with `parse "URL": reason` when an http or https
// address does not parse; other schemes are refused by Send, not here.
Result<HttpRequest> NewHttpRequest(std::string method, std::string url, std::string body = {});

// Sends the request and reads the whole answer within limit. Any answer
// with a status is a success, whatever the status; failures to connect,
// to speak the protocol or to finish in time read
// `Get "URL": reason` (the method in the same form), and so do header
// values holding line breaks, which are refused before anything is sent.
Result<HttpResponse> SendHttp(const HttpRequest& request, std::chrono::milliseconds limit);

}  // namespace sv::platform
