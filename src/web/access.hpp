// Who may use the web manager. Any local process can reach a loopback port
// and the page reveals every secret, so besides the Origin rule for
// changing requests two checks run first: the Host header must name this
// machine's loopback at our port (a page served from another name, and
// rebound by DNS to 127.0.0.1, is refused), and the request must carry the
// run's random token, either in the address that `manage` printed and
// opened or, after that first visit, in a cookie. Pure functions; safe
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sv::web {

// localhost:PORT, 127.0.0.1:PORT or [::1]:PORT ("localhost" in any case).
bool HostAllowed(std::string_view host, int port);

// The cookie's name carries the port, so two runs on two ports keep apart.
std::string CookieName(int port);
// "NAME=TOKEN; Path=/; HttpOnly; SameSite=Strict".
std::string SessionCookie(int port, std::string_view token);

enum class Access {
  kAllowed,   // the cookie holds the token (or a changing request carries it)
  kExchange,  // a GET or HEAD carrying the token: set the cookie, redirect without it
  kRefused,   // neither: 401
};
// query is the request target's query text (after "?", still encoded);
// cookie_header the "Cookie" header as sent, empty when absent.
Access CheckAccess(std::string_view method, std::string_view query, std::string_view cookie_header,
                   std::string_view token, int port);
// The target with every "token" parameter taken out of its query, where
// the redirect of an exchange points.
std::string WithoutToken(std::string_view path, std::string_view query);

// Changing requests (POST, PUT, DELETE) whose non-empty Origin differs
// from "http://localhost:PORT" byte for byte are refused; every other
// request passes.
bool OriginAllowed(std::string_view method, std::optional<std::string_view> origin, int port);

}  // namespace sv::web
