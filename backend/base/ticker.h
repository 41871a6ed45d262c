#pragma once

#include <chrono>

#include "base/context.h"

namespace base {

// A periodic timer for background tasks (schedulers, heartbeats). It ticks at start + k × period,
// from its construction on. A tick that falls due while its owner is busy is held and delivered by
// the next Wait at once; further ticks missed meanwhile are dropped, so a slow owner never runs a
// burst of catch-up rounds.
//
// Used by one task at a time; not thread-safe.
class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Ticker(Clock::duration period);

  // Returns true at the next tick (at once when one is held), false when `ctx` ends first.
  bool Wait(const base::Context& ctx);

 private:
  const Clock::duration period_;
  Clock::time_point next_;  // when the next tick falls due
};

}  // namespace base
