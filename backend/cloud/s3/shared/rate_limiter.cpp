/*
 * Keeps a sliding one-minute window of start times. Each of the three public methods takes the
 * lock, reads the clock and has forgetOld drop expired starts before it compares the list's size
 * with the cap. They differ in what a full window means: WaitForConnection sleeps, TryConnection
 * refuses, and TimeToRoom only tells the remaining time.
 */
#include "cloud/s3/shared/rate_limiter.h"

#include <algorithm>

namespace s3 {

using namespace std::chrono_literals;

LimiterClock LimiterClock::System() {
  return LimiterClock{
      .Now = [] { return std::chrono::steady_clock::now(); },
      .UnixNanos =
          [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
          },
      .Sleep = [](const base::Context& ctx, std::chrono::nanoseconds d) { return ctx.Sleep(d); },
  };
}

ConnectionRateLimiter::ConnectionRateLimiter(int maxConnectionsPerMinute, LimiterClock clock)
    : clock_(std::move(clock)), maxConnectionsPerMinute_(maxConnectionsPerMinute) {
  connectionTimes_.reserve(static_cast<std::size_t>(std::max(maxConnectionsPerMinute, 0)));
}

base::Status ConnectionRateLimiter::WaitForConnection(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  const auto now = clock_.Now();
  const auto unixNow = clock_.UnixNanos();
  forgetOld(now);
  if (std::cmp_greater_equal(connectionTimes_.size(), maxConnectionsPerMinute_)) {
    const auto wait = connectionTimes_.front() + 1min - now;
    if (wait > 0s) {
      lock.unlock();
      // If the oldest start is 45 s old and the wall clock's nanoseconds end in 345, the sleep is
      // 15 s + 345 ms.
      const auto spread = std::chrono::milliseconds(unixNow % 1000);
      auto slept = clock_.Sleep(ctx, wait + spread);
      // A wait that was cut short returns before the push, so it takes no place in the window.
      if (!slept) {
        return slept;
      }
      lock.lock();
    }
  }
  // The time of the call, not of the end of the wait.
  connectionTimes_.push_back(now);
  return {};
}

bool ConnectionRateLimiter::TryConnection() {
  const std::lock_guard lock(mu_);
  const auto now = clock_.Now();
  forgetOld(now);
  // Compares by value across signedness, so a negative cap refuses every call instead of
  // converting to a huge unsigned limit.
  if (std::cmp_greater_equal(connectionTimes_.size(), maxConnectionsPerMinute_))
    return false;
  connectionTimes_.push_back(now);
  return true;
}

std::chrono::nanoseconds ConnectionRateLimiter::TimeToRoom() {
  const std::lock_guard lock(mu_);
  const auto now = clock_.Now();
  forgetOld(now);
  // The empty test keeps front() valid when the cap is zero or less.
  if (std::cmp_less(connectionTimes_.size(), maxConnectionsPerMinute_) || connectionTimes_.empty())
    return std::chrono::nanoseconds(0);
  return std::max(std::chrono::nanoseconds(0), connectionTimes_.front() + 1min - now);
}

void ConnectionRateLimiter::forgetOld(std::chrono::steady_clock::time_point now) {
  std::erase_if(connectionTimes_, [&](auto t) { return t <= now - 1min; });
}

}  // namespace s3
