#include "manage/serve.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cmd/cli/output.hpp"
#include "cmd/secrets/unlock.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/signals.hpp"
#include "util/encoding.hpp"
#include "web/server.hpp"

namespace sv::manage {
namespace {

constexpr auto kBrowserDelay = std::chrono::milliseconds(300);
constexpr auto kShutdownLimit = std::chrono::seconds(5);

// $BROWSER when set, else xdg-open; started without waiting for it.
void openBrowser(const std::string& address) {
  std::string name = platform::Getenv("BROWSER").value_or("");
  if (name.empty()) name = "xdg-open";
  auto path = platform::LookPath(name);
  Status started = path ? platform::StartDetached(*path, {name, address})
                        : Status(std::unexpected(path.error()));
  if (!started) cmd::Err("Could not open browser: " + started.error().Text() + "\n");
}

// Ends the process when the server has not finished within the limit
// after a stop signal: a request still running is cut off, the vault file
// stays whole since every save replaces it by rename.
class Deadline {
 public:
  void Done() {
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
  }
  void WaitOrExit() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kShutdownLimit, [this] { return done_; })) std::_Exit(0);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace

Status Serve(const cmd::ManageOptions& options, const std::vector<std::string>&) {
  SV_ASSIGN(cmd::Unlocked u, cmd::unlockVault(options.globals));
  SV_ASSIGN(std::string token, platform::SecureRandom(32));
  web::Server server({.vault = u.vault.get(),
                      .vault_path = u.path,
                      .password = std::move(u.password),
                      .port = options.port,
                      .bind = options.bind,
                      .token = HexEncode(token),
                      .on_unsavable = [](const std::string& why) {
                        cmd::Err("Error: " + why + "\nThe vault file was replaced and does not open with "
                            "this manager's password: changes in the page are no longer saved. "
                            "Restart sv manage.\n");
                      }});
  // The address of the socket actually bound, port included when the
  // kernel chose it: a name such as localhost may reach another program
  // listening on the other loopback address first, which would receive
  // the token.
  SV_TRY(server.Listen());
  const std::string address = server.OpenAddress();
  cmd::Err("sv manage  \xE2\x86\x92  " + address + "\n");
  cmd::Err("Press Ctrl+C to stop.\n");

  // Held before any thread starts, so that every thread inherits them.
  platform::StopSignals stop;
  std::thread([address] {
    std::this_thread::sleep_for(kBrowserDelay);
    openBrowser(address);
  }).detach();
  Deadline deadline;
  std::thread stopper([&] {
    if (!stop.Wait()) return;
    server.Shutdown();
    deadline.WaitOrExit();
  });
  Status served = server.Serve();
  deadline.Done();
  stop.Cancel();
  stopper.join();
  return served;
}

}  // namespace sv::manage
