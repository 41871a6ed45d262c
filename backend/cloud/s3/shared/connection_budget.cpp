#include "cloud/s3/shared/connection_budget.h"

#include <algorithm>

namespace s3 {

ConnectionBudget::ConnectionBudget(ConnectionRateLimiter& limiter) : limiter_(limiter) {}

base::Result<int> ConnectionBudget::Acquire(const base::Context& ctx, int wanted) {
  wanted = std::max(wanted, 1);
  // The Context is asked only outside the lock: asking it may run its callbacks, this one's too.
  bool ended = false;  // guarded by mu_
  auto wake = ctx.OnCancel([&] {
    const std::lock_guard lock(mu_);
    ended = true;
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    if (ended)
      break;
    int got = std::min(free_, wanted);
    free_ -= got;
    while (got < wanted && limiter_.TryConnection()) {
      ++started_;
      ++got;
    }
    if (got > 0)
      return got;
    const auto room = limiter_.TimeToRoom();
    cv_.wait_for(lock, room, [&] { return free_ > 0 || ended; });
  }
  lock.unlock();
  return base::Fail(*ctx.Err());
}

void ConnectionBudget::Release(int count) {
  if (count <= 0)
    return;
  const std::lock_guard lock(mu_);
  free_ += count;
  cv_.notify_all();
}

int ConnectionBudget::Started() const {
  const std::lock_guard lock(mu_);
  return started_;
}

}  // namespace s3
