#include "cloud/s3/upload/token_bucket.h"

#include <algorithm>

namespace s3 {

TokenBucket::TokenBucket(double ratePerSecond, int burst, LimiterClock clock)
    : clock_(std::move(clock)),
      rate_(ratePerSecond),
      burst_(burst),
      tokens_(burst),
      last_(clock_.Now()) {}

base::Status TokenBucket::Wait(const base::Context& ctx) {
  if (auto err = ctx.Err()) {
    return base::Fail(*err);
  }
  // Adds the tokens made since `last_`; called with `mu_` held.
  const auto refill = [this] {
    const auto now = clock_.Now();
    if (now > last_) {
      const std::chrono::duration<double> elapsed = now - last_;
      tokens_ = std::min(burst_, tokens_ + elapsed.count() * rate_);
      last_ = now;
    }
  };
  // The token is taken at once even when it is made only later: the count goes below zero and
  // the caller sleeps until its token exists, so later callers queue up behind it.
  std::unique_lock lock(mu_);
  refill();
  tokens_ -= 1;
  const double missing = -tokens_;
  lock.unlock();
  if (missing <= 0) {
    return {};
  }
  auto slept = clock_.Sleep(ctx, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::duration<double>(missing / rate_)));
  if (!slept) {
    lock.lock();
    refill();
    tokens_ = std::min(burst_, tokens_ + 1);  // the token goes back to the bucket
  }
  return slept;
}

}  // namespace s3
