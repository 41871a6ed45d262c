#pragma once

#include <condition_variable>
#include <mutex>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/rate_limiter.h"

namespace s3 {

// The connections that the optimized downloader's files run their parts over. They live in the
// pool's shared transport, which keeps them open for reuse, so only a new connection is a start
// that the rate limiter counts (240 a minute). A file takes what it will run parts over and gives
// it back when it ends: connections given back are taken again at once, without the limiter, and
// only what goes beyond them is started new, as fast as the limiter lets.
//
// The count of started connections is what the transport holds as long as it keeps idle
// connections (it keeps 500, for 90 s); one it closed meanwhile is opened again without a count.
//
// Threads: safe from any number of threads; the lock is never held while a caller waits.
// Cancellation: a waiting Acquire ends at once with the Context's error and takes nothing.
class ConnectionBudget {
 public:
  // `limiter` must outlive the budget.
  explicit ConnectionBudget(ConnectionRateLimiter& limiter);

  // Takes up to `wanted` connections (at least 1): all of them when enough were given back or
  // may start now; otherwise, as soon as it has at least one (given back, or started once the
  // limiter has room), what it has. Returns the number taken; Release gives them back.
  base::Result<int> Acquire(const base::Context& ctx, int wanted);
  void Release(int count);

  // Connections started so far.
  int Started() const;

 private:
  ConnectionRateLimiter& limiter_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // connections given back, a waiter's Context ended
  int free_ = 0;                // started, not taken
  int started_ = 0;
};

}  // namespace s3
