#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace s3 {

// Where the rate limiter takes its time from. System() is the real one; tests drive their own.
struct LimiterClock {
  std::function<std::chrono::steady_clock::time_point()> Now;
  // The wall clock in nanoseconds since the Unix epoch; its last digits spread the wake-ups.
  std::function<std::int64_t()> UnixNanos;
  // Waits `d` unless `ctx` ends first; then the Context's error.
  std::function<base::Status(const base::Context& ctx, std::chrono::nanoseconds d)> Sleep;

  static LimiterClock System();
};

// Caps how many connections the optimized downloader starts in any minute. A caller that would
// exceed the cap waits until the oldest start of the last minute is a minute old, plus a spread of
// 0 to 999 ms so that the callers held back do not all wake at once; it is then let through
// without a second count.
//
// Threads: safe from any number of threads; the lock guards the list of start times and is never
// held while a caller waits. Cancelling `ctx` ends a wait at once with the Context's error.
class ConnectionRateLimiter {
 public:
  explicit ConnectionRateLimiter(int maxConnectionsPerMinute,
                                 LimiterClock clock = LimiterClock::System());

  // Records the start of a connection, after waiting when the last minute holds the maximum.
  base::Status WaitForConnection(const base::Context& ctx);

  // Records the start of a connection when the last minute has room for it, without waiting;
  // false (and nothing recorded) when it has not.
  bool TryConnection();
  // How long until the last minute has room again: zero when it has room now.
  std::chrono::nanoseconds TimeToRoom();

 private:
  // Drops the starts older than a minute; called with `mu_` held.
  void forgetOld(std::chrono::steady_clock::time_point now);

  const LimiterClock clock_;
  std::mutex mu_;
  std::vector<std::chrono::steady_clock::time_point> connectionTimes_;  // oldest first
  const int maxConnectionsPerMinute_;
};

}  // namespace s3
