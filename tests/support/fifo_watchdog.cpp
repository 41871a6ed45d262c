/*
 * Makes a named pipe and runs a thread that, once the patience is used up, keeps opening it for
 * writing until stopped, which frees a reader stuck in open.
 */
#include "support/fifo_watchdog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

FifoWatchdog::FifoWatchdog(std::string path, std::chrono::milliseconds patience)
    : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0)
    ADD_FAILURE() << "cannot make the named pipe " << path_;
  thread_ = std::thread([this, patience] { watch(patience); });
}

FifoWatchdog::~FifoWatchdog() {
  Stop();
}

void FifoWatchdog::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopped_cv_.notify_all();
  // Not joinable after the first call, so the destructor can call Stop again.
  if (thread_.joinable())
    thread_.join();
}

bool FifoWatchdog::Rescued() const {
  std::lock_guard lock(mu_);
  return rescued_;
}

void FifoWatchdog::watch(std::chrono::milliseconds patience) {
  // Released only while wait_for sleeps, so a stop cannot slip in unnoticed between an attempt and
  // the next wait.
  std::unique_lock lock(mu_);
  if (stopped_cv_.wait_for(lock, patience, [this] { return stopped_; }))
    return;
  do {
    // Without a reader waiting, a non-blocking open for writing fails (ENXIO) and nothing happens.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      rescued_ = true;
      ::close(fd);
    }
  } while (!stopped_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; }));
}

}  // namespace support
