#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace support {

// A named pipe for tests of code that must never wait on one. Opening a pipe for reading blocks
// until a writer comes, so code that does would hang the test for good; after `patience` the
// watchdog plays that writer (it opens the pipe for writing and closes it again, every 50 ms until
// stopped), which lets the stuck open return and the test end with a failure rather than hang.
// Rescued() tells whether it had to.
//
// Owns a thread from construction until Stop() or destruction; the pipe is made at `path` (which
// must not exist) and left there.
class FifoWatchdog {
 public:
  FifoWatchdog(std::string path, std::chrono::milliseconds patience);
  ~FifoWatchdog();
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  const std::string& path() const { return path_; }
  // Ends the watch; call it once the code under test returned.
  void Stop();
  // Whether a reader was found waiting on the pipe and let go.
  bool Rescued() const;

 private:
  void watch(std::chrono::milliseconds patience);

  const std::string path_;
  mutable std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;  // guarded by mu_
  bool rescued_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace support
