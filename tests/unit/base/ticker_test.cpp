#include "base/ticker.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TickerTest, HoldsOneTickThatFellDueWhileBusyAndDropsTheRest) {
  const auto start = Clock::now();
  Ticker ticker(100ms);
  std::this_thread::sleep_for(350ms);  // busy across three ticks

  const auto held = Clock::now();
  ASSERT_TRUE(ticker.Wait(base::Context()));
  EXPECT_LT(Clock::now() - held, 50ms);  // the held tick, at once

  ASSERT_TRUE(ticker.Wait(base::Context()));  // the next tick on the grid, at 400 ms
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST(TickerTest, ATokenThatEndsStopsTheWait) {
  Ticker ticker(1h);
  const auto ctx = base::Context::WithCancel(base::Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  EXPECT_FALSE(ticker.Wait(ctx));
  canceller.join();
  EXPECT_FALSE(ticker.Wait(ctx));
}

}  // namespace
}  // namespace base
