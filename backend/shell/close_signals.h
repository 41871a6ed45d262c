#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <thread>

#include "base/error.h"

namespace shell {

// Takes Ctrl-C (SIGINT) and SIGTERM while it lives and calls `on_signal` for each on a thread of
// its own, so that they ask to close the way a window's close button does. Whichever thread the
// signal interrupts, the handler only writes a byte to a pipe that the watching thread reads.
// A signal the program was started with ignored (a background job's SIGINT) stays ignored.
// One watcher at a time; the old handlers come back when it is destroyed.
class CloseSignals {
 public:
  static base::Result<std::unique_ptr<CloseSignals>> Watch(std::function<void()> on_signal);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  CloseSignals(int read_fd, int write_fd, std::function<void()> on_signal);

  const int read_fd_;
  const int write_fd_;
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
  std::thread thread_;
};

}  // namespace shell
