#include "cloud/s3/shared/rate_limiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace s3 {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock that the test moves: a sleep is recorded and moves the time on at once, unless the
// Context has ended.
struct DrivenClock {
  TimePoint now = TimePoint(1h);
  std::int64_t unixNanos = 1'700'000'000'000'000'437;  // spreads a wake-up by 437 ms
  std::vector<std::chrono::nanoseconds> sleeps;

  LimiterClock clock() {
    return LimiterClock{
        .Now = [this] { return now; },
        .UnixNanos = [this] { return unixNanos; },
        .Sleep = [this](const base::Context& ctx, std::chrono::nanoseconds d) -> base::Status {
          if (auto err = ctx.Err()) {
            return base::Fail(*err);
          }
          sleeps.push_back(d);
          now += std::chrono::duration_cast<TimePoint::duration>(d);
          return {};
        },
    };
  }
};

// `count` starts, `step` apart, the last of them `lastAge` before the clock's time.
void fill(ConnectionRateLimiter& limiter, DrivenClock& driven, int count,
          std::chrono::milliseconds step, std::chrono::milliseconds lastAge) {
  const auto end = driven.now;
  driven.now = end - lastAge - step * (count - 1);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
    driven.now += step;
  }
  driven.now = end;
  ASSERT_TRUE(driven.sleeps.empty());
}

TEST(ConnectionRateLimiterTest, BelowTheCapACallGoesThroughAndIsRecorded) {
  DrivenClock driven;
  ConnectionRateLimiter limiter(240, driven.clock());
  fill(limiter, driven, 239, 100ms, 1s);
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));  // the 240th
  EXPECT_TRUE(driven.sleeps.empty());
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));  // the 241st is held back
  EXPECT_EQ(driven.sleeps.size(), 1u);
}

TEST(ConnectionRateLimiterTest, AtTheCapACallWaitsUntilTheOldestIsAMinuteOldPlusASpread) {
  DrivenClock driven;
  ConnectionRateLimiter limiter(240, driven.clock());
  // 240 starts from 50 s ago on: the oldest leaves the minute in 10 s.
  fill(limiter, driven, 240, 100ms, 50s - 23'900ms);
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  EXPECT_EQ(driven.sleeps, std::vector<std::chrono::nanoseconds>{10'437ms});
}

TEST(ConnectionRateLimiterTest, StartsAMinuteOldNoLongerCount) {
  DrivenClock driven;
  ConnectionRateLimiter limiter(1, driven.clock());
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  driven.now += 60s;
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  EXPECT_TRUE(driven.sleeps.empty());
}

TEST(ConnectionRateLimiterTest, AHeldBackCallRecordsTheTimeItWasMade) {
  DrivenClock driven;
  ConnectionRateLimiter limiter(1, driven.clock());
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));  // at T
  driven.now += 30s;
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));  // at T+30 s: waits 30 s + 437 ms
  ASSERT_EQ(driven.sleeps.size(), 1u);
  EXPECT_EQ(driven.sleeps[0], 30'437ms);
  // T+30 s was recorded, so the next call waits 29.563 s and the spread; had the end of the wait
  // (T+60.437 s) been recorded, it would wait a whole minute.
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  ASSERT_EQ(driven.sleeps.size(), 2u);
  EXPECT_EQ(driven.sleeps[1], 30s);
}

TEST(ConnectionRateLimiterTest, ACancelledWaitReturnsTheContextsError) {
  DrivenClock driven;
  ConnectionRateLimiter limiter(1, driven.clock());
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  const auto ctx = base::Context::WithCancel(base::Context());
  ctx.Cancel();
  auto waited = limiter.WaitForConnection(ctx);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_EQ(waited.error().message(), "context canceled");
}

TEST(ConnectionRateLimiterTest, TheSystemClockWaitEndsOnCancel) {
  ConnectionRateLimiter limiter(1);
  ASSERT_TRUE(limiter.WaitForConnection(base::Context()));
  const auto ctx = base::Context::WithCancel(base::Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto waited = limiter.WaitForConnection(ctx);
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace s3
