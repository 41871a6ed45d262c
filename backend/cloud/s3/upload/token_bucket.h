#pragma once

#include <chrono>
#include <mutex>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/rate_limiter.h"

namespace s3 {

// A token bucket: `ratePerSecond` tokens a second, holding at most `burst`, full at the start.
// The upload engine takes one token per file attempt (100 a second, bursts of 200).
//
// Threads: safe from any number of threads; the lock is never held while a caller sleeps.
// Cancellation: a waiting Wait ends at once with the Context's error and takes no token.
class TokenBucket {
 public:
  TokenBucket(double ratePerSecond, int burst, LimiterClock clock = LimiterClock::System());

  // Takes one token, first waiting until one is there.
  base::Status Wait(const base::Context& ctx);

 private:
  const LimiterClock clock_;
  const double rate_;
  const double burst_;
  std::mutex mu_;
  double tokens_;                               // guarded by mu_
  std::chrono::steady_clock::time_point last_;  // guarded by mu_; when tokens_ was last filled
};

}  // namespace s3
