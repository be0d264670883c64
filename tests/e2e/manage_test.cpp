// The web manager over HTTP: a real `sv manage` answering its password
// prompt in a pseudo-terminal, driven by an HTTP client on loopback, and
// stopped with Ctrl+C.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "e2e/harness.hpp"
#include "e2e/manager.hpp"
#include "vault/vault.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reopens the vault from disk with password "pw", so a check sees what was saved and not the
// manager's memory. On failure it records a non-fatal error and returns an empty map, so the
// comparison that follows fails as well.
vault::Secrets VaultFile(const Sandbox& box, const std::string& project) {
  auto v = vault::Vault::Open(box.VaultPath(), "pw");
  EXPECT_TRUE(v) << v.error().Text();
  return v ? (*v)->GetAll(project) : vault::Secrets{};
}

// A raw connection to the manager, for what a client library would not send.
int Connect(int port) {
  // A plain IPv4 loopback TCP connection. On a failed connect the socket is closed and -1 is
  // returned.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw and reads the answer until the server closes or 10 s pass.
std::string Exchange(int port, const std::string& raw) {
  // An empty string means the connection could not be made.
  int fd = Connect(port);
  if (fd < 0) return "";
  // SO_RCVTIMEO bounds each read at 10 s, so the loop below ends on the server closing (0), on an
  // error, or on a timeout (-1).
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// True when the server has closed fd (a read sees the end), within limit.
bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
  // poll waits up to limit for the socket to become readable, which a peer close also causes. The
  // non-blocking recv then tells EOF or an error (closed) from data still waiting (not closed).
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buf[256];
  return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

// Milliseconds elapsed on the steady clock since t.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

TEST(Manage, RefusesEveryOtherBindAddressBeforeAskingAnything) {
  // Hostnames, the wildcard, a bracketed IPv6 form, another 127/8 address, and the right address
  // with a leading space are all refused. Only the exact literals pass.
  for (const char* bind : {"localhost", "0.0.0.0", "[::1]", "127.0.0.2", " 127.0.0.1"}) {
    Sandbox box;
    auto r = RunSv(box, {"manage", "--bind", bind});
    EXPECT_EQ(r.status, 1) << bind;
    EXPECT_THAT(r.err, StartsWith("Error: bind address must be 127.0.0.1 or ::1 for security\nUsage:\n"))
        << bind;
    // No password prompt and no vault file: the bind address is checked before anything else.
    EXPECT_THAT(r.screen, Not(HasSubstr("password: "))) << bind;  // no prompt
    EXPECT_FALSE(box.Exists(box.VaultPath())) << bind;
  }
}

TEST(Manage, TheAddressTokenOpensTheDoorOnceAndCtrlCEndsCleanly) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  // The token read from the start line must be 64 characters. The screen is printed when it is
  // not.
  ASSERT_EQ(m.token().size(), 64u) << m.process().Screen();
  const std::string port = std::to_string(m.port());
  const std::string address = "http://127.0.0.1:" + port + "/?token=" + m.token();
  EXPECT_THAT(m.process().Screen(), HasSubstr("sv manage  \xE2\x86\x92  " + address +
                                              "\nPress Ctrl+C to stop.\n"));

  // With neither token nor cookie, the root answers 401 with a short plain-text body, yet still
  // carries the nosniff and no-referrer headers.
  auto none = m.client().Get("/");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_EQ(none->body, "unauthorized\n");
  EXPECT_EQ(none->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(none->get_header_value("Referrer-Policy"), "no-referrer");

  // A token of the right length but the wrong value is refused.
  auto wrong = m.client().Get("/?token=" + std::string(64, '0'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  // A HEAD (a link checker) does not use the token up.
  EXPECT_EQ(m.client().Head("/?token=" + m.token())->status, 401);

  // The exchange redirects to the root only, whatever the target named.
  auto exchange = m.client().Get("//evil.example/?token=" + m.token());
  ASSERT_TRUE(exchange);
  // The request path begins with "//evil.example", yet the 303 always points at "/", so the
  // exchange cannot send the browser elsewhere.
  EXPECT_EQ(exchange->status, 303);
  EXPECT_EQ(exchange->get_header_value("Location"), "/");
  std::smatch cookie;
  const std::string set = exchange->get_header_value("Set-Cookie");
  // The cookie name carries the port, so managers on different ports keep separate cookies. Group
  // 1 is the whole name=value pair, replayed later as a Cookie header, and group 2 is the
  // 64-hex-digit value.
  ASSERT_TRUE(std::regex_match(set, cookie, std::regex("(sv_manage_" + port +
                                                       "=([0-9a-f]{64})); Path=/; HttpOnly; SameSite=Strict")))
      << set;
  EXPECT_NE(cookie[2].str(), m.token());  // the cookie holds another value than the address

  // The address is spent: a second visit (its history entry, another
  // user who read it in the process list) gets nothing but the advice.
  auto again = m.client().Get("/?token=" + m.token());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
  EXPECT_THAT(again->body, HasSubstr("already used"));
  EXPECT_THAT(again->body, HasSubstr("restart sv manage"));
  // Putting the spent address token into the cookie does not work either.
  EXPECT_EQ(m.client().Get("/", {{"Cookie", "sv_manage_" + port + "=" + m.token()}})->status, 401);

  // The cookie from the exchange alone opens the page.
  auto page = m.client().Get("/", {{"Cookie", cookie[1].str()}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(page->body, HasSubstr("hx-get=\"/projects/app/secrets\""));

  // A page served under another name (DNS rebinding) is refused, cookie or not.
  auto rebound = m.client().Get("/", {{"Cookie", cookie[1].str()}, {"Host", "evil.example:" + port}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body, "forbidden\n");

  // The browser is started 300 ms after the start lines, without waiting.
  EXPECT_EQ(m.Opened(box), address);
  // Ctrl+C ends the process with status 0 and nothing labelled "Error" on stderr.
  EXPECT_EQ(m.Stop(), 0);
  EXPECT_THAT(m.process().Stderr(), Not(HasSubstr("Error")));
}

// The steps run in order and depend on each other. DB_URL is added before it is revealed, K is
// deleted twice, and "fresh" is created, refused as a duplicate, then deleted.
TEST(Manage, EveryRouteAnswersAndEveryChangeIsInTheFileWhenAnswered) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  // A project whose name holds a space, to check that the page's addresses percent-encode it as
  // My%20App.
  ASSERT_EQ(RunSv(box, {"-p", "My App", "set", "K", "old"}, {{"Master password: ", "pw"}}).status, 0);
  Manager m(box);
  // Every step carries this same-origin header, so the origin rule never refuses one of them.
  const std::string origin = "http://localhost:" + std::to_string(m.port());

  struct Step {
    const char* method;
    const char* path;
    std::string form;
    int status;
    std::string body_has;  // "" when the body must be empty
  };
  // "+db_url+" decodes to " db_url ", which is stored trimmed and upper-cased as DB_URL, while the
  // value " spaced " keeps its spaces. The PUT key Lower.case keeps its case, %0A becomes a line
  // feed in the value, and a%2F b is decoded before the lookup.
  const Step steps[] = {
      {"GET", "/", "", 200, "hx-get=\"/projects/My%20App/secrets\""},
      {"GET", "/projects/app/secrets", "", 200, "1 secret<"},
      {"GET", "/projects/none/secrets", "", 200, "No secrets yet. Add one above."},
      {"POST", "/projects/app/secrets", "key=+db_url+&value=+spaced+", 200, "id=\"secret-row-DB_URL\""},
      {"POST", "/projects/app/secrets", "key=&value=x", 400, "invalid key: name must not be empty\n"},
      {"POST", "/projects/app/secrets", "key=a%20b&value=x", 400, "invalid key: "},
      {"POST", "/projects/app/secrets", "key=OK&value=%FF", 400, "invalid value: not valid UTF-8 text\n"},
      {"POST", "/projects/new/secrets", "key=N&value=1", 200, "secret-row-N"},
      {"GET", "/projects/app/secrets/DB_URL/reveal", "", 200, "\n spaced </pre>"},
      {"GET", "/projects/app/secrets/NOPE/reveal", "", 404, "not found\n"},
      {"GET", "/projects/app/secrets/NOPE/row", "", 200, "id=\"secret-row-NOPE\""},
      {"GET", "/projects/app/secrets/K/edit", "", 200, "<textarea"},
      {"GET", "/projects/app/secrets/NOPE/edit", "", 404, "not found\n"},
      {"PUT", "/projects/app/secrets/Lower.case", "value=a%0Ab", 200, "id=\"secret-row-Lower.case\""},
      {"PUT", "/projects/app/secrets/bad%20key", "value=x", 400, "invalid key name\n"},
      {"PUT", "/projects/bad%20p/secrets/K", "value=x", 400, "invalid project name\n"},
      {"DELETE", "/projects/app/secrets/K", "", 200, ""},
      {"DELETE", "/projects/app/secrets/K", "", 404, "key \"K\" not found in project \"app\"\n"},
      {"DELETE", "/projects/bad%20p/secrets/K", "", 404, "project \"bad p\" not found\n"},
      {"DELETE", "/projects/app/secrets/a%2Fb", "", 404, "key \"a/b\" not found in project \"app\"\n"},
      // A name the vault holds is taken whatever its spelling.
      {"PUT", "/projects/My%20App/secrets/K", "value=new", 200, "hx-delete=\"/projects/My%20App/secrets/K\""},
      {"DELETE", "/projects/My%20App/secrets/K", "", 200, ""},
      // Browsers resolve these segments even when encoded: the page cannot address them.
      {"POST", "/projects", "name=..", 400, "invalid project name: . and .. cannot be used in the page's addresses\n"},
      {"POST", "/projects/app/secrets", "key=.&value=x", 400, "invalid key: . and .. cannot be used in the page's addresses\n"},
      {"POST", "/projects", "name=+fresh+", 200, "hx-get=\"/projects/fresh/secrets\""},
      {"POST", "/projects", "name=fresh", 409, "project \"fresh\" already exists\n"},
      {"POST", "/projects", "name=" + std::string(129, 'a'), 400,
       "invalid project name: name must be 128 characters or fewer\n"},
      {"POST", "/projects", "", 400, "invalid project name: name must not be empty\n"},
      {"DELETE", "/projects/fresh", "", 200,
       "<div id=\"secret-area\" hx-swap-oob=\"true\"><div class=\"p-8\"><p class=\"text-sm "
       "text-gray-400\">\xE2\x86\x90 Select a project to view secrets</p></div></div>"},
      {"DELETE", "/projects/fresh", "", 404, "project \"fresh\" not found\n"},
      {"GET", "/index.html", "", 404, "404 page not found\n"},
      {"PATCH", "/projects", "", 405, "Method Not Allowed\n"},
      {"GET", "/static/htmx.min.js", "", 200, "htmx"},
      {"GET", "/static/tailwind.css", "", 200, ".bg-gray-950"},
      {"GET", "/static/nope.js", "", 404, "404 page not found\n"},
  };
  for (const auto& s : steps) {
    // Labels every failure with its method, path and form, since all the steps share one loop.
    SCOPED_TRACE(std::string(s.method) + " " + s.path + " " + s.form);
    // Each request is sent with the same-origin header set above.
    auto r = m.Send(s.method, s.path, s.form, {{"Origin", origin}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, s.status);
    if (s.body_has.empty()) {
      EXPECT_EQ(r->body, "");
    } else {
      EXPECT_THAT(r->body, HasSubstr(s.body_has));
    }
    // Every answer, errors included, is uncacheable, may not be framed, and carries the fixed
    // Content-Security-Policy.
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    // Error bodies are plain text with nosniff, so a browser does not render them as markup.
    if (s.status >= 400) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
  }
  // A 405 names the allowed method; for /projects that is POST.
  auto patch = m.Send("PATCH", "/projects", "");
  EXPECT_EQ(patch->get_header_value("Allow"), "POST");

  // Each answer came after its save: the file holds every change.
  EXPECT_EQ(VaultFile(box, "app"),
            (vault::Secrets{{"DB_URL", " spaced "}, {"Lower.case", "a\nb"}}));
  // The project "new" was created implicitly when its first secret was added.
  EXPECT_EQ(VaultFile(box, "new"), (vault::Secrets{{"N", "1"}}));
  // "My App" is empty after K was updated and then deleted under the encoded name.
  EXPECT_EQ(VaultFile(box, "My App"), vault::Secrets{});
  // The audit log is read once and searched for each action the table caused.
  std::string audit = box.ReadFile(box.Home() + "/.sorvane/audit.log");
  for (const char* action : {"\tset-secret\t", "\tupdate-secret\t", "\tdelete-secret\t",
                             "\tcreate-project\t", "\tdelete-project\t"}) {
    EXPECT_THAT(audit, HasSubstr(action));
  }
  EXPECT_THAT(audit, Not(HasSubstr("DB_URL")));  // names are hashed
  EXPECT_EQ(m.Stop(), 0);
}

TEST(Manage, TheOriginRuleAcceptsEveryServedOriginAndRefusesForeignChangesOnly) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  const std::string port = std::to_string(m.port());
  // Refused in turn are a foreign host, the right host on another port, and the right host and
  // port over https. The port is appended only to origins ending in ":".
  for (const char* foreign : {"http://evil.example", "http://127.0.0.1:1", "https://127.0.0.1:"}) {
    std::string origin = foreign + (std::string(foreign).ends_with(":") ? port : "");
    auto r = m.Send("POST", "/projects", "name=x", {{"Origin", origin}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << origin;
    EXPECT_EQ(r->body, "forbidden\n") << origin;
  }
  // The page works under every name the server answers to.
  int n = 0;
  // The same change from each loopback name the server answers to is accepted, creating p1, p2 and
  // p3.
  for (const char* host : {"http://localhost:", "http://127.0.0.1:", "http://[::1]:"}) {
    auto r = m.Send("POST", "/projects", "name=p" + std::to_string(++n), {{"Origin", host + port}});
    EXPECT_EQ(r->status, 200) << host;
  }
  // A change with no Origin header at all is accepted.
  auto none = m.Send("POST", "/projects", "name=y");
  EXPECT_EQ(none->status, 200);
  // Reads are not checked against the Origin, so a foreign one still gets 200.
  auto read = m.client().Get("/projects/app/secrets", m.Auth({{"Origin", "http://evil.example"}}));
  EXPECT_EQ(read->status, 200);
  // Without the cookie even a same-origin change is refused, before the Origin is looked at.
  httplib::Request req;
  req.method = "POST";
  req.path = "/projects";
  req.body = "name=z";
  req.set_header("Content-Type", "application/x-www-form-urlencoded");
  // 401 even though a missing Origin alone was accepted above, so the cookie is checked first.
  EXPECT_EQ(m.client().send(req)->status, 401);
  // The sorted project list shows that only the accepted changes landed: x and z never did.
  auto keys = vault::Vault::Open(box.VaultPath(), "pw").value()->ListProjects();
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "p1", "p2", "p3", "y"}));
}

TEST(Manage, BadRequestsGetTheirAnswerAndTheServerKeepsServing) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  // A 2 MiB url-encoded body is refused with 413.
  auto big = m.Send("POST", "/projects/app/secrets", "key=BIG&value=" + std::string(2 << 20, 'x'));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);

  // A request cut off in its body, then one whose connection just closes.
  for (const std::string raw : {
           "POST /projects HTTP/1.1\r\nHost: localhost:" + std::to_string(m.port()) +
               "\r\nCookie: sv_manage_" + std::to_string(m.port()) + "=" + m.token() +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nname=cu",
           std::string("GET / HTTP/1.1\r\nHo"),
           std::string("\x01\x02garbage\r\n\r\n"),
       }) {
    // Each malformed request goes over its own raw connection.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ASSERT_EQ is used because the writes that follow need a connected socket.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GT(::write(fd, raw.data(), raw.size()), 0);
    ::shutdown(fd, SHUT_WR);
    char buf[256];
    // Drains until the server closes, leaving nothing half-read before the next payload.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  }
  // A value made of markup is stored as given.
  auto markup = m.Send("POST", "/projects/app/secrets", "key=M&value=%3Cscript%3Ex%3C%2Fscript%3E");
  ASSERT_TRUE(markup);
  EXPECT_EQ(markup->status, 200);
  auto shown = m.Get("/projects/app/secrets/M/reveal");
  // It comes back escaped, so the page shows the text rather than running it.
  EXPECT_THAT(shown->body, HasSubstr("&lt;script&gt;x&lt;/script&gt;"));
  EXPECT_THAT(shown->body, Not(HasSubstr("<script>")));
  // A project named in the path is taken as it is when a secret is added
  // (markup and all), and shown as text.
  auto odd = m.Send("POST", "/projects/%3Cb%3E/secrets", "key=K&value=1");
  EXPECT_EQ(odd->status, 200);
  // The project button shows the name escaped.
  EXPECT_THAT(m.Get("/")->body, HasSubstr(">&lt;b&gt;</button>"));
  EXPECT_THAT(m.Get("/")->body, Not(HasSubstr("<b>")));
  // The cut-off "name=cu" request created nothing, and the markup value is stored exactly.
  EXPECT_EQ(VaultFile(box, "app"), (vault::Secrets{{"K", "v"}, {"M", "<script>x</script>"}}));
  // "<b>" sorts before "app" because '<' comes before 'a' in byte order.
  EXPECT_EQ(vault::Vault::Open(box.VaultPath(), "pw").value()->ListProjects(),
            (std::vector<std::string>{"<b>", "app"}));
  EXPECT_EQ(m.Stop(), 0);
}

// Fifty writes sent at once plus a command-line write during them must all end up in the file,
// with none lost to another save.
TEST(Manage, FiftyConcurrentChangesAndACommandLineSetAllLand) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  constexpr int kChanges = 50;
  std::vector<std::thread> threads;
  // Atomic because every thread increments it.
  std::atomic<int> ok = 0;
  for (int i = 0; i < kChanges; ++i) {
    // Each thread has its own client, and i is captured by value so each posts its own key C<i>.
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", m.port());
      // A 60 s read timeout leaves room for saves that wait behind one another.
      c.set_read_timeout(60);
      auto began = std::chrono::steady_clock::now();
      auto r = c.Post("/projects/app/secrets", m.Auth(),
                      "key=C" + std::to_string(i) + "&value=" + std::to_string(i),
                      "application/x-www-form-urlencoded");
      if (r && r->status == 200) {
        ++ok;
      } else {
        // Reports how long the change took and either the status and body or the client's error.
        ADD_FAILURE() << "change " << i << " after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()
                      << " ms: "
                      << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error()));
      }
    });
  }
  // A command-line set while the manager holds the vault open: its next
  // save reads the replaced file again and keeps this change.
  auto cli = RunSv(box, {"-p", "app", "set", "CLI", "from-cli"}, {{"Master password: ", "pw"}});
  // Joining before any check makes sure every request has been answered.
  for (auto& t : threads) t.join();
  EXPECT_EQ(cli.status, 0) << cli.screen;
  EXPECT_EQ(ok, kChanges);
  // A further manager save after the command-line write, which must keep CLI as well.
  auto after = m.Send("PUT", "/projects/app/secrets/LAST", "value=x");
  EXPECT_EQ(after->status, 200);
  auto secrets = VaultFile(box, "app");
  // 53 keys: the 50 C keys plus K, CLI and LAST.
  EXPECT_EQ(secrets.size(), size_t{kChanges + 3});
  EXPECT_EQ(secrets["CLI"], "from-cli");
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(secrets["C" + std::to_string(i)], std::to_string(i));
  EXPECT_EQ(m.Stop(), 0);
}

TEST(Manage, ServesOnIPv6LoopbackAndOpensThatAddress) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  // The manager listens on the IPv6 loopback on a free port.
  Manager m(box, FreePort(), "::1");
  auto page = m.Get("/");
  ASSERT_TRUE(page) << m.process().Screen();
  EXPECT_EQ(page->status, 200);
  auto change = m.Send("POST", "/projects", "name=v6",
                       {{"Origin", "http://[::1]:" + std::to_string(m.port())}});
  EXPECT_EQ(change->status, 200);
  // The printed address puts the IPv6 literal in brackets.
  EXPECT_THAT(m.process().Screen(), HasSubstr("http://[::1]:" + std::to_string(m.port()) + "/?token="));
  // SIGTERM also ends the process with status 0.
  EXPECT_EQ(m.Stop(SIGTERM), 0);
}

TEST(Manage, ABusyPortFailsBeforeAnyAddressIsPrinted) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager first(box);
  // A second manager asks for the password and then fails to listen on the port the first holds.
  auto second = RunSv(box, {"manage", "--port", std::to_string(first.port())},
                      {{"Master password: ", "pw"}});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, Not(HasSubstr("Press Ctrl+C to stop.\n")));
  // The error names the address, port and the system's message. No address or "Press Ctrl+C" line
  // was printed.
  EXPECT_THAT(second.err, HasSubstr("Error: listening on 127.0.0.1:" + std::to_string(first.port()) +
                                    ": bind: Address already in use\n"));
  EXPECT_EQ(first.Stop(), 0);
}

TEST(Manage, NamesThePageCannotAddressAreListedWithoutLinks) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  // A key ".." and a project "." can be set from the command line but cannot appear in the page's
  // addresses.
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "..", "dots"}, {{"Master password: ", "pw"}}).status, 0);
  ASSERT_EQ(RunSv(box, {"-p", ".", "set", "K", "v"}, {{"Master password: ", "pw"}}).status, 0);
  Manager m(box);
  std::string index = m.Get("/")->body;
  // "." is listed as text with a note, not as a link.
  EXPECT_THAT(index, HasSubstr(">. <span class=\"text-xs\">(change from the command line only)</span>"));
  EXPECT_THAT(index, Not(HasSubstr("\"/projects/./")));
  EXPECT_THAT(index, HasSubstr("hx-get=\"/projects/app/secrets\""));
  std::string area = m.Get("/projects/app/secrets")->body;
  // Inside app, the ".." key is flagged the same way and has no link, while K keeps its reveal
  // link.
  EXPECT_THAT(area, HasSubstr("can be changed from the command line only"));
  EXPECT_THAT(area, Not(HasSubstr("/secrets/../")));
  EXPECT_THAT(area, HasSubstr("/projects/app/secrets/K/reveal"));
  EXPECT_EQ(m.Stop(), 0);
}

TEST(Manage, LaxRequestsAreRefusedAndValuesUpToTheLimitSave) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box, 0);  // the kernel picks the port, which is the one printed
  // Port 0 asks the kernel to pick; the printed port must be a real one.
  ASSERT_GT(m.port(), 0) << m.process().Screen();
  ASSERT_EQ(m.Get("/")->status, 200);
  // Host and cookie lines shared by every raw case below.
  const std::string head = "Host: 127.0.0.1:" + std::to_string(m.port()) + "\r\nCookie: " + m.Cookie() + "\r\n";
  struct Case {
    const char* name;
    std::string raw;
    const char* status_line;
  };
  // Duplicate Content-Length headers and duplicate Host headers both get 400. A header over 8 KiB
  // gets 431. A well-formed request on a raw connection still gets 200.
  const Case cases[] = {
      {"two lengths", "POST /projects HTTP/1.1\r\n" + head +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\nContent-Length: 7\r\n\r\nname=ab",
       "HTTP/1.1 400 "},
      {"two hosts", "GET / HTTP/1.1\r\n" + head + "Host: evil.example\r\n\r\n", "HTTP/1.1 400 "},
      {"a header over 8 KiB", "GET / HTTP/1.1\r\n" + head + "X-Big: " + std::string(9000, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"a plain request still served", "GET / HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n", "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    std::string answer = Exchange(m.port(), c.raw);
    EXPECT_THAT(answer, StartsWith(c.status_line)) << c.name << ": " << answer.substr(0, 200);
    // Even the refusals carry no-store.
    EXPECT_THAT(answer, HasSubstr("Cache-Control: no-store\r\n")) << c.name;
  }
  // The "two lengths" request did not create project "ab".
  EXPECT_EQ(vault::Vault::Open(box.VaultPath(), "pw").value()->ListProjects(),
            std::vector<std::string>{"app"});

  // A certificate bundle, exactly the limit, and the limit written as
  // three bytes for each of its own (every byte encoded) all save; one
  // byte more is refused whole.
  const size_t limit = vault::kMaxValueBytes;
  // The form value as sent, the value expected to be stored, and the status expected.
  struct Value {
    const char* key;
    std::string form_value;
    std::string stored;
    int status;
  };
  // ENCODED sends limit copies of "%2B", three bytes each on the wire, which decode to exactly
  // limit '+' characters. The limit therefore applies to the decoded value, not to the encoded
  // form.
  const Value values[] = {
      {"BUNDLE", std::string(512 << 10, 'c'), std::string(512 << 10, 'c'), 200},
      {"EXACT", std::string(limit, 'e'), std::string(limit, 'e'), 200},
      {"ENCODED", [&] { std::string v; for (size_t i = 0; i < limit; ++i) v += "%2B"; return v; }(),
       std::string(limit, '+'), 200},
      {"OVER", std::string(limit + 1, 'o'), "", 413},
  };
  for (const auto& v : values) {
    auto r = m.Send("POST", "/projects/app/secrets", std::string("key=") + v.key + "&value=" + v.form_value);
    ASSERT_TRUE(r) << v.key;
    EXPECT_EQ(r->status, v.status) << v.key << ": " << r->body.substr(0, 200);
    // The refusal's message gives the limit as 1048576 bytes.
    if (v.status == 413) EXPECT_EQ(r->body, "invalid value: larger than 1048576 bytes (1 MiB)\n");
  }
  auto stored = VaultFile(box, "app");
  // Saved values match exactly, and the refused key is absent.
  for (const auto& v : values) {
    if (v.status == 200) EXPECT_EQ(stored[v.key], v.stored) << v.key;
    if (v.status != 200) EXPECT_EQ(stored.count(v.key), 0u) << v.key;
  }
  EXPECT_EQ(m.Stop(), 0);
}

TEST(Manage, SlowAndIdleConnectionsHoldNothingUpAndCtrlCEndsAtOnce) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  ASSERT_EQ(m.Get("/")->status, 200);
  // 200 connections that send their heads a byte at a time, and one idle
  // keep-alive connection after a request.
  constexpr int kSlow = 200;
  std::vector<int> slow;
  // Two hundred connections that each send only the first byte of a request.
  for (int i = 0; i < kSlow; ++i) {
    int fd = Connect(m.port());
    ASSERT_GE(fd, 0) << i;
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> trickling = true;
  // Sends one more byte to every slow connection every 250 ms. The rest is 132 bytes and never
  // ends in a blank line, so a head would take about 33 s and still not be complete.
  std::thread trickle([&] {
    const std::string rest = "ET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's');
    for (size_t at = 0; trickling && at < rest.size(); ++at) {
      for (int fd : slow) ::send(fd, &rest[at], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  auto began = std::chrono::steady_clock::now();
  // While the slow connections are held, each of three new clients must be served within 1 s.
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    httplib::Client fresh("127.0.0.1", m.port());
    auto r = fresh.Get("/projects/app/secrets", m.Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(Since(start).count(), 1000) << "a plain request waited behind the slow ones";
  }
  // However slowly it trickles, a head that is not whole after a few
  // seconds ends its connection.
  int closed = 0;
  // All the waits share one deadline 8 s after the trickle began. Each poll gets what is left,
  // clamped at zero.
  for (int fd : slow) closed += ClosedWithin(fd, std::chrono::milliseconds(std::max<int64_t>(0, 8000 - Since(began).count())));
  EXPECT_EQ(closed, kSlow);
  EXPECT_LT(Since(began).count(), 8000);
  // Stops the trickle before the sockets it writes to are closed.
  trickling = false;
  trickle.join();
  for (int fd : slow) ::close(fd);

  // A keep-alive connection that sends one request and then sends nothing more.
  int idle = Connect(m.port());
  std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m.port()) + "\r\nCookie: " + m.Cookie() + "\r\n\r\n";
  ::send(idle, get.data(), get.size(), MSG_NOSIGNAL);
  char buf[4096];
  ASSERT_GT(::read(idle, buf, sizeof buf), 0);
  began = std::chrono::steady_clock::now();
  // Waits, then drains the rest of the answer, so ClosedWithin sees the close rather than leftover
  // bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (::recv(idle, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  // The idle connection is closed by the server within 5 s.
  EXPECT_TRUE(ClosedWithin(idle, std::chrono::milliseconds(5000)));
  EXPECT_LT(Since(began).count(), 5000);
  ::close(idle);

  // Ctrl+C with half-sent heads and idle connections open.
  std::vector<int> open;
  // Twenty open connections; the odd-numbered ones send a half head.
  for (int i = 0; i < 20; ++i) {
    int fd = Connect(m.port());
    if (i % 2) ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
    open.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(m.Stop(), 0);
  // Stopping must not wait for these connections: it returns within 500 ms.
  EXPECT_LT(Since(stop).count(), 500) << "Ctrl+C waited for open connections";
  for (int fd : open) ::close(fd);
}

TEST(Manage, AListenerOnTheOtherLoopbackAddressReceivesNothing) {
  // An IPv6 listener on [::1], bound to port 0 so the kernel picks the port.
  int v6 = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  if (v6 < 0 || ::bind(v6, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(v6, 16) != 0) {
    if (v6 >= 0) ::close(v6);
    // Without an IPv6 loopback there is no second listener to test against.
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  socklen_t len = sizeof addr;
  ::getsockname(v6, reinterpret_cast<sockaddr*>(&addr), &len);
  // The chosen port, which the manager then uses on 127.0.0.1.
  const int port = ntohs(addr.sin6_port);
  // Another user's program on [::1]:PORT; the manager on 127.0.0.1:PORT.
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box, port);
  std::string opened = m.Opened(box);
  ASSERT_THAT(opened, StartsWith("http://127.0.0.1:" + std::to_string(port) + "/?token="));
  // Visited as a browser would, by the name in the address.
  std::smatch parts;
  // Splits the opened address into host, port and path so it can be visited by the name it names.
  ASSERT_TRUE(std::regex_match(opened, parts, std::regex("http://([^/]+):([0-9]+)(/.*)")));
  // Short timeouts, so a visit that went astray fails quickly instead of hanging.
  httplib::Client browser(parts[1].str(), std::stoi(parts[2].str()));
  browser.set_connection_timeout(3);
  browser.set_read_timeout(3);
  auto visit = browser.Get(parts[3].str());
  ASSERT_TRUE(visit);
  EXPECT_EQ(visit->status, 303);
  pollfd p{v6, POLLIN, 0};
  // A zero-timeout poll on the listener: readable would mean a connection arrived there instead of
  // at the manager.
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the other listener was reached";
  ::close(v6);
  EXPECT_EQ(m.Stop(), 0);
}

// Checks that the manager sees command-line changes, and what happens once passwd has replaced the
// vault under a new password.
TEST(Manage, ASaveThatFailsIsShownTakenBackAndToldToTheTerminal) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Manager m(box);
  // A key set from the command line is seen at once, and so is its count.
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "CLI", "from-cli"}, {{"Master password: ", "pw"}}).status, 0);
  // The key set from the command line shows at once, with the count now at two.
  auto area = m.Get("/projects/app/secrets");
  EXPECT_THAT(area->body, HasSubstr("id=\"secret-row-CLI\""));
  EXPECT_THAT(area->body, HasSubstr("2 secrets<"));
  EXPECT_THAT(m.Get("/projects/app/secrets/CLI/reveal")->body, HasSubstr("from-cli"));

  // passwd replaces the vault file under the password "new" while the manager still holds the old
  // one.
  auto passwd = RunSv(box, {"passwd"}, {{"Current master password: ", "pw"},
                                        {"New master password: ", "new"},
                                        {"Confirm new password: ", "new"}});
  ASSERT_EQ(passwd.status, 0) << passwd.screen;
  // After that, both a change and a plain read are answered with 500 and tell the user to restart.
  for (const auto& [method, path, form] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/projects/app/secrets", "key=LOST&value=x"},
           {"GET", "/projects/app/secrets", ""}}) {
    auto r = m.Send(method, path, form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500) << method << " " << path;
    EXPECT_THAT(r->body, HasSubstr("another process replaced the vault")) << method << " " << path;
    EXPECT_THAT(r->body, HasSubstr("Restart sv manage")) << method << " " << path;
  }
  // The manager also writes a notice to its terminal.
  EXPECT_TRUE(m.process().Expect("changes in the page are no longer saved"));
  auto v = vault::Vault::Open(box.VaultPath(), "new");
  ASSERT_TRUE(v);
  // LOST never reached the file: under the new password the vault holds only CLI and K.
  EXPECT_EQ((*v)->GetAll("app"), (vault::Secrets{{"CLI", "from-cli"}, {"K", "v"}}));
  EXPECT_EQ(m.Stop(), 0);
}

}  // namespace
}  // namespace sv::e2e
