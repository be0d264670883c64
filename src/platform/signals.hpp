// Catching the stop signals (SIGINT, SIGTERM) for a program that serves
// until told to stop. While a StopSignals exists the signals no longer end
// the process: they are held for Wait. Create it on the main thread before
// any other thread starts, so every thread inherits the held signals; its
// destruction restores what was there before. Wait and Cancel may be
// called from any thread.
#pragma once

#include <signal.h>

namespace sv::platform {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until a stop signal arrives (true) or Cancel is called (false).
  bool Wait();
  // Makes Wait return false, now or at its next call.
  void Cancel();

 private:
  sigset_t previous_;
  int signal_fd_ = -1;
  int cancel_read_ = -1, cancel_write_ = -1;
};

}  // namespace sv::platform
