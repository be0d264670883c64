// Who may use the web manager. Any local process can reach a loopback port
// and the page reveals every secret, so besides the Origin rule for
// changing requests two checks run first: the Host header must name this
// machine's loopback at our port (a page served from another name, and
// rebound by DNS to 127.0.0.1, is refused), and the request must carry the
// run's session cookie. The address that `manage` printed and opened holds
// a one-time token instead: the first visit with it trades it for the
// cookie, which holds another random value, so the address seen in process
// lists and browser history opens nothing afterwards. Pure functions; safe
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
// "NAME=SESSION; Path=/; HttpOnly; SameSite=Strict".
std::string SessionCookie(int port, std::string_view session);

enum class Access {
  kAllowed,   // the cookie holds the session value
  kExchange,  // a GET carrying the address's token: if it is still unused,
              // set the cookie and redirect to "/"
  kRefused,   // neither: 401
};
// query is the request target's query text (after "?", still encoded);
// cookie_header the "Cookie" header as sent, empty when absent; token the
// address's one-time token, session the cookie's value.
Access CheckAccess(std::string_view method, std::string_view query, std::string_view cookie_header,
                   std::string_view token, std::string_view session, int port);

// Changing requests (POST, PUT, DELETE) with a non-empty Origin are
// refused unless it is one the server serves: http://localhost:PORT,
// http://127.0.0.1:PORT or http://[::1]:PORT, byte for byte. Every other
// request passes.
bool OriginAllowed(std::string_view method, std::optional<std::string_view> origin, int port);

}  // namespace sv::web
