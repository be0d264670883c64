// A running `sv manage` for end-to-end tests: started in a pseudo-terminal
// with its password answered, a stand-in browser that records the address
// it was asked to open, and an HTTP client that trades the address's
// one-time token for the run's cookie when it first needs it (so a test
// that hands the address to a real browser leaves the token unused).
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "e2e/harness.hpp"

namespace sv::e2e {

// A port nothing listens on now: the kernel's pick for a listener that is
// closed at once.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A running `sv manage`, its password answered, with a client that holds
// the run's cookie.
class Manager {
 public:
  explicit Manager(Sandbox& box, int port = FreePort(), std::string bind = "127.0.0.1")
      : port_(port) {
    box.WriteFile("browser.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
    ::chmod(box.Path("browser.sh").c_str(), 0755);
    box.env["BROWSER"] = box.Path("browser.sh");
    proc_ = std::make_unique<Process>(
        box, std::vector<std::string>{"manage", "--port", std::to_string(port), "--bind", bind});
    EXPECT_TRUE(proc_->Expect("Master password: "));
    proc_->Send("pw");
    EXPECT_TRUE(proc_->Expect("Press Ctrl+C to stop.\n"));
    std::smatch m;
    std::string screen = proc_->Screen();
    if (std::regex_search(screen, m, std::regex("http://(127\\.0\\.0\\.1|\\[::1\\]):([0-9]+)/\\?token=([0-9a-f]{64})"))) {
      port_ = std::stoi(m[2]);
      token_ = m[3];
    }
    client_ = std::make_unique<httplib::Client>(bind == "::1" ? "::1" : "127.0.0.1", port_);
    client_->set_connection_timeout(5);
    // Every change waits for a save, and saves queue up behind each other.
    client_->set_read_timeout(60);
    // The server is listening once the page answers.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Manager() {
    if (proc_) Stop();
  }

  // The address the stand-in browser was asked to open, once it has been.
  std::string Opened(const Sandbox& box) const {
    std::string opened;
    for (int i = 0; i < 500 && opened.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (box.Exists("browser.sh.opened")) opened = box.ReadFile("browser.sh.opened");
    }
    return opened;
  }

  int Stop(int sig = SIGINT) {
    proc_->Signal(sig);
    int status = proc_->Wait();
    return status;
  }

  // The run's cookie, from the token's one exchange. Threads of one test
  // ask at once, and the token is good for one exchange only: the first
  // asks, the others wait for its cookie.
  const std::string& Cookie() {
    std::lock_guard lock(cookie_mu_);
    if (cookie_.empty()) {
      auto r = client_->Get("/?token=" + token_);
      std::smatch m;
      std::string set = r ? r->get_header_value("Set-Cookie") : "";
      if (std::regex_search(set, m, std::regex("^(sv_manage_[0-9]+=[0-9a-f]{64});"))) cookie_ = m[1];
      EXPECT_FALSE(cookie_.empty()) << "no cookie for the token: " << set;
    }
    return cookie_;
  }
  httplib::Headers Auth(httplib::Headers extra = {}) {
    extra.emplace("Cookie", Cookie());
    return extra;
  }
  httplib::Result Get(const std::string& path) { return client_->Get(path, Auth()); }
  httplib::Result Send(const std::string& method, const std::string& path, const std::string& form,
                       httplib::Headers extra = {}) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = Auth(std::move(extra));
    req.body = form;
    if (!form.empty()) req.set_header("Content-Type", "application/x-www-form-urlencoded");
    return client_->send(req);
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  httplib::Client& client() { return *client_; }
  Process& process() { return *proc_; }

 private:
  int port_;
  std::string token_;
  std::mutex cookie_mu_;
  std::string cookie_;
  std::unique_ptr<httplib::Client> client_;
  std::unique_ptr<Process> proc_;
};

}  // namespace sv::e2e
