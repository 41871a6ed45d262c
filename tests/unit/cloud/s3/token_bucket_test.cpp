#include "cloud/s3/upload/token_bucket.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace s3 {
namespace {

using namespace std::chrono_literals;

// A clock that the test moves: a sleep is recorded and moves the time on at once, unless the
// Context has ended (or `duringSleep`, run first, ends it).
struct BucketClock {
  std::chrono::steady_clock::time_point now{1h};
  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void()> duringSleep;

  LimiterClock clock() {
    return LimiterClock{
        .Now = [this] { return now; },
        .UnixNanos = [] { return std::int64_t{0}; },
        .Sleep = [this](const base::Context& ctx, std::chrono::nanoseconds d) -> base::Status {
          sleeps.push_back(d);
          if (duringSleep) {
            duringSleep();
          }
          if (auto err = ctx.Err()) {
            return base::Fail(*err);
          }
          now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
          return {};
        },
    };
  }
};

void drainBucket(TokenBucket& bucket, int tokens) {
  for (int i = 0; i < tokens; ++i) {
    ASSERT_TRUE(bucket.Wait(base::Context()));
  }
}

TEST(TokenBucketTest, AFullBurstPassesAtOnceAndTheNextWaitsForItsToken) {
  BucketClock driven;
  TokenBucket bucket(100, 200, driven.clock());
  drainBucket(bucket, 200);
  EXPECT_TRUE(driven.sleeps.empty());
  ASSERT_TRUE(bucket.Wait(base::Context()));
  ASSERT_TRUE(bucket.Wait(base::Context()));
  EXPECT_EQ(driven.sleeps, (std::vector<std::chrono::nanoseconds>{10ms, 10ms}));
}

TEST(TokenBucketTest, TokensComeBackWithTimeUpToTheBurst) {
  BucketClock driven;
  TokenBucket bucket(100, 200, driven.clock());
  drainBucket(bucket, 200);
  driven.now += 1s;
  drainBucket(bucket, 100);
  EXPECT_TRUE(driven.sleeps.empty());
  driven.now += 1h;
  drainBucket(bucket, 200);
  EXPECT_TRUE(driven.sleeps.empty());
  ASSERT_TRUE(bucket.Wait(base::Context()));
  EXPECT_EQ(driven.sleeps, std::vector<std::chrono::nanoseconds>{10ms});
}

TEST(TokenBucketTest, ACancelledWaitReturnsItsToken) {
  BucketClock driven;
  TokenBucket bucket(100, 200, driven.clock());
  const auto ended = base::Context::WithCancel(base::Context());
  ended.Cancel();
  // Ended before the call: no token is taken.
  auto refused = bucket.Wait(ended);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::kCanceled);
  drainBucket(bucket, 200);
  EXPECT_TRUE(driven.sleeps.empty());

  // Ended while waiting: the token it had taken goes back, so the next caller waits for one
  // token, not two.
  const auto cancelled = base::Context::WithCancel(base::Context());
  driven.duringSleep = [&] { cancelled.Cancel(); };
  auto waited = bucket.Wait(cancelled);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), base::ErrorKind::kCanceled);
  driven.duringSleep = nullptr;
  ASSERT_TRUE(bucket.Wait(base::Context()));
  EXPECT_EQ(driven.sleeps, (std::vector<std::chrono::nanoseconds>{10ms, 10ms}));
}

TEST(TokenBucketTest, TheSystemClockWaitEndsOnCancel) {
  TokenBucket bucket(0.01, 1);  // the second token comes after 100 s
  ASSERT_TRUE(bucket.Wait(base::Context()));
  const auto ctx = base::Context::WithCancel(base::Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto waited = bucket.Wait(ctx);
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace s3
