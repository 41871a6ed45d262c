#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

// A budget of bytes that concurrent file uploads reserve from before they start, so that the
// multipart buffers of many large files never add up past it. Waiters are not ordered: whoever
// fits first after memory is given back goes first.
//
// Threads: safe from any number of threads. Cancellation: a waiting Acquire ends as soon as its
// Context does (a cancelled upload does not sit on a place waiting for memory).
class MemoryLimiter {
 public:
  explicit MemoryLimiter(std::int64_t maxMemory = 2 * kGiB);

  // Reserves `bytes`, waiting while the reservations would exceed the budget. Fails at once when
  // `bytes` alone exceeds it ("memory reservation of N bytes exceeds the budget of M bytes"), or
  // with the Context's error when `ctx` ends while waiting; a failed Acquire reserves nothing.
  base::Status Acquire(const base::Context& ctx, std::int64_t bytes);
  // Gives back what one successful Acquire reserved, and wakes the waiters.
  void Release(std::int64_t bytes);

  std::int64_t Reserved() const;

 private:
  const std::int64_t maxMemory_;
  mutable std::mutex mu_;
  std::condition_variable cond_;
  std::int64_t currentMemory_ = 0;  // guarded by mu_
};

}  // namespace s3
