#include "cloud/s3/upload/memory_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cloud/s3/upload/upload_progress.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

// Long enough for a waiter that should not get through to have got through.
constexpr auto kLimiterSettle = 50ms;

// Whether `waiter` ends within 10 s. If not, the whole budget is given back so that it does end,
// and the test fails rather than hangs.
bool limiterWaiterEnds(std::future<base::Status>& waiter, MemoryLimiter& limiter) {
  if (waiter.wait_for(10s) == std::future_status::ready) {
    return true;
  }
  limiter.Release(limiter.Reserved());
  return false;
}

TEST(MemoryLimiterTest, AWaiterGoesOnceEnoughIsGivenBack) {
  MemoryLimiter limiter;
  ASSERT_TRUE(limiter.Acquire(base::Context(), 1536 * kMiB));  // other uploads hold 1.5 GiB
  auto waiter =
      std::async(std::launch::async, [&] { return limiter.Acquire(base::Context(), kGiB); });
  EXPECT_EQ(waiter.wait_for(kLimiterSettle), std::future_status::timeout);
  limiter.Release(256 * kMiB);  // 1.25 GiB + 1 GiB is still above the budget
  EXPECT_EQ(waiter.wait_for(kLimiterSettle), std::future_status::timeout);
  limiter.Release(256 * kMiB);
  ASSERT_TRUE(limiterWaiterEnds(waiter, limiter));
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(limiter.Reserved(), 2 * kGiB);
}

TEST(MemoryLimiterTest, AWaitEndsWithTheContextAndReservesNothing) {
  MemoryLimiter limiter;
  ASSERT_TRUE(limiter.Acquire(base::Context(), 1536 * kMiB));
  const auto cancelled = base::Context::WithCancel(base::Context());
  auto waiter = std::async(std::launch::async, [&] { return limiter.Acquire(cancelled, kGiB); });
  EXPECT_EQ(waiter.wait_for(kLimiterSettle), std::future_status::timeout);
  cancelled.Cancel();
  ASSERT_TRUE(limiterWaiterEnds(waiter, limiter));
  const auto gotCancelled = waiter.get();
  ASSERT_FALSE(gotCancelled);
  EXPECT_EQ(gotCancelled.error().kind(), base::ErrorKind::kCanceled);

  const auto timedOut = limiter.Acquire(base::Context::WithTimeout(base::Context(), 20ms), kGiB);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().kind(), base::ErrorKind::kDeadlineExceeded);
  EXPECT_EQ(limiter.Reserved(), 1536 * kMiB);

  // Memory that is there is still handed out under an ended Context: only waiting gives up.
  EXPECT_TRUE(limiter.Acquire(cancelled, 512 * kMiB));
  EXPECT_EQ(limiter.Reserved(), 2 * kGiB);
}

// Memory given back wakes a waiter whose deadline has passed before the Context's timer has
// ended it; the waiter must still give up cleanly, not stall on the limiter's lock.
TEST(MemoryLimiterTest, AWaiterPastItsDeadlineGivesUpWhileOthersGiveBack) {
  MemoryLimiter limiter;
  ASSERT_TRUE(limiter.Acquire(base::Context(), 1536 * kMiB));
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> waiting = true;
    std::thread churn([&] {
      while (waiting) {
        ASSERT_TRUE(limiter.Acquire(base::Context(), kMiB));
        limiter.Release(kMiB);
      }
    });
    const auto waited = limiter.Acquire(base::Context::WithTimeout(base::Context(), 5ms), kGiB);
    waiting = false;
    churn.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind(), base::ErrorKind::kDeadlineExceeded);
  }
  EXPECT_EQ(limiter.Reserved(), 1536 * kMiB);
}

TEST(MemoryLimiterTest, MoreThanTheWholeBudgetFailsAtOnce) {
  MemoryLimiter limiter;
  const auto tooMuch = limiter.Acquire(base::Context(), 2 * kGiB + 1);
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().message(),
            "memory reservation of 2147483649 bytes exceeds the budget of 2147483648 bytes");
  EXPECT_EQ(limiter.Reserved(), 0);
  EXPECT_TRUE(limiter.Acquire(base::Context(), 2 * kGiB));
}

// Upload workers on many threads: each reserves its file's memory, reports its reads and gives
// the memory back, as the part workers of concurrent files do.
TEST(UploadWorkersTest, ManyThreadsReserveAndReportAtOnce) {
  constexpr int kWorkers = 8;
  constexpr int kFilesEach = 200;
  constexpr std::int64_t kFileMemory = 512 * kMiB;  // four fit in the budget
  MemoryLimiter limiter;
  std::vector<std::int64_t> reported;  // written under the progress lock
  UploadProgress progress([&](std::int64_t transferred, std::int64_t, const std::string&, double) {
    reported.push_back(transferred);
  });
  progress.initializeProgress(0);
  std::atomic<int> holding = 0;
  std::atomic<int> mostHolding = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kFilesEach; ++i) {
        ASSERT_TRUE(limiter.Acquire(base::Context(), kFileMemory));
        const int now = ++holding;
        int most = mostHolding.load();
        while (now > most && !mostHolding.compare_exchange_weak(most, now)) {
        }
        progress.updateProgress(w + 1, "file-" + std::to_string(w));
        --holding;
        limiter.Release(kFileMemory);
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  EXPECT_LE(mostHolding.load(), 4);
  EXPECT_EQ(limiter.Reserved(), 0);
  const std::int64_t total = kFilesEach * (kWorkers * (kWorkers + 1) / 2);
  EXPECT_EQ(progress.transferredBytes(), total);
  ASSERT_EQ(reported.size(), static_cast<std::size_t>(kWorkers * kFilesEach));
  // In order: every report counts more than the one before.
  EXPECT_EQ(std::ranges::adjacent_find(reported, std::greater_equal<>()), reported.end());
  EXPECT_EQ(reported.back(), total);
}

}  // namespace
}  // namespace s3
