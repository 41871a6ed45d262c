#include "cloud/s3/shared/report_ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

// A report runs on the ticker's own thread at every tick until it is stopped, and not after.
TEST(ReportTickerTest, AReportRunsOnTheTickersThreadUntilStopped) {
  ReportTicker ticker(base::Context(), 5ms);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> runs = 0;
  std::atomic<bool> onCaller = false;
  auto registration = ticker.Add([&] {
    if (std::this_thread::get_id() == caller)
      onCaller = true;
    ++runs;
  });
  EXPECT_TRUE(support::WaitUntil([&] { return runs >= 3; }, 5s));
  registration.Stop();
  const int stoppedAt = runs;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, stoppedAt);
  EXPECT_FALSE(onCaller);
  registration.Stop();  // again: nothing
}

// Whoever stops a report makes the last one itself and may free what the report reads right
// after: a Stop made while the report runs returns only once it has ended.
TEST(ReportTickerTest, StopWaitsForTheReportThatRuns) {
  ReportTicker ticker(base::Context(), 5ms);
  const base::Context release = base::Context::WithCancel(base::Context());
  std::atomic<bool> inside = false;
  std::atomic<bool> ended = false;
  auto registration = ticker.Add([&] {
    inside = true;
    release.WaitFor(10s);
    ended = true;
  });
  ASSERT_TRUE(support::WaitUntil([&] { return inside.load(); }, 5s));
  std::atomic<bool> stopped = false;
  bool endedBeforeStopReturned = false;
  std::thread stopper([&] {
    registration.Stop();
    endedBeforeStopReturned = ended;
    stopped = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped);
  release.Cancel();
  stopper.join();
  EXPECT_TRUE(endedBeforeStopReturned);
}

// The ticker's thread ends with its Context: no report runs after the cancel has been seen.
TEST(ReportTickerTest, EndsWithItsContext) {
  const base::Context ctx = base::Context::WithCancel(base::Context());
  ReportTicker ticker(ctx, 5ms);
  std::atomic<int> runs = 0;
  auto registration = ticker.Add([&] { ++runs; });
  EXPECT_TRUE(support::WaitUntil([&] { return runs >= 1; }, 5s));
  ctx.Cancel();
  std::this_thread::sleep_for(200ms);  // a tick that was under way ends, however busy the machine
  const int cancelledAt = runs;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, cancelledAt);
}

}  // namespace
}  // namespace s3
