#include "cloud/s3/shared/connection_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace s3 {
namespace {

using namespace std::chrono_literals;

// A limiter of 3 starts a minute: once they are spent, any wait for the limiter would last a
// minute, far beyond what these tests allow.
class ConnectionBudgetTest : public testing::Test {
 protected:
  ConnectionRateLimiter limiter_{3};
  ConnectionBudget budget_{limiter_};
};

TEST_F(ConnectionBudgetTest, StartsWhatTheLimiterAllowsAndReusesWhatWasGivenBack) {
  EXPECT_EQ(budget_.Acquire(base::Context(), 5), 3);  // all the limiter lets start now
  EXPECT_EQ(budget_.Started(), 3);
  budget_.Release(3);
  EXPECT_EQ(budget_.Acquire(base::Context(), 2), 2);  // given back: no new start
  EXPECT_EQ(budget_.Acquire(base::Context(), 4), 1);  // the one left, rather than a wait
  EXPECT_EQ(budget_.Started(), 3);
  EXPECT_FALSE(limiter_.TryConnection());
  EXPECT_GT(limiter_.TimeToRoom(), 50s);
}

TEST_F(ConnectionBudgetTest, AFileWaitsForAConnectionGivenBackNotForTheLimiter) {
  ASSERT_EQ(budget_.Acquire(base::Context(), 3), 3);
  const auto start = std::chrono::steady_clock::now();
  auto waiting =
      std::async(std::launch::async, [&] { return budget_.Acquire(base::Context(), 2); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  budget_.Release(1);
  const auto got = waiting.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(budget_.Started(), 3);
}

TEST_F(ConnectionBudgetTest, ACancelledWaitTakesNothing) {
  ASSERT_EQ(budget_.Acquire(base::Context(), 3), 3);
  const base::Context ctx = base::Context::WithCancel(base::Context());
  auto waiting = std::async(std::launch::async, [&] { return budget_.Acquire(ctx, 1); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  ctx.Cancel();
  const auto got = waiting.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::ErrorKind::kCanceled));
  budget_.Release(1);
  EXPECT_EQ(budget_.Acquire(base::Context(), 1), 1);  // the connection given back is still there
}

}  // namespace
}  // namespace s3
