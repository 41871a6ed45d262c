#include "cloud/s3/upload/memory_limiter.h"

#include <fmt/format.h>

namespace s3 {

MemoryLimiter::MemoryLimiter(std::int64_t maxMemory) : maxMemory_(maxMemory) {}

base::Status MemoryLimiter::Acquire(const base::Context& ctx, std::int64_t bytes) {
  if (bytes > maxMemory_) {
    return base::Fail(fmt::format("memory reservation of {} bytes exceeds the budget of {} bytes",
                                  bytes, maxMemory_));
  }
  // Set when `ctx` ends, under the lock, so that the wake-up cannot fall between the waiter's test
  // and its wait. The Context itself is not asked while the lock is held: asking it may end it
  // (a deadline just passed) and run this very callback, which needs the lock. For the same
  // reason the registration is undone only after the lock is given up.
  bool ended = false;
  const auto wakeOnEnd = ctx.OnCancel([this, &ended] {
    std::lock_guard lock(mu_);
    ended = true;
    cond_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    const auto fits = [&] { return currentMemory_ + bytes <= maxMemory_; };
    cond_.wait(lock, [&] { return fits() || ended; });
    // Memory that is there is taken even when the Context has just ended; only a wait gives up.
    if (fits()) {
      currentMemory_ += bytes;
      return {};
    }
  }
  return base::Fail(*ctx.Err());
}

void MemoryLimiter::Release(std::int64_t bytes) {
  std::lock_guard lock(mu_);
  currentMemory_ -= bytes;
  cond_.notify_all();
}

std::int64_t MemoryLimiter::Reserved() const {
  std::lock_guard lock(mu_);
  return currentMemory_;
}

}  // namespace s3
