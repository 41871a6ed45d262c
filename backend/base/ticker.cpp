#include "base/ticker.h"

namespace base {

Ticker::Ticker(Clock::duration period) : period_(period), next_(Clock::now() + period) {}

bool Ticker::Wait(const base::Context& ctx) {
  if (ctx.Done())
    return false;
  if (const auto now = Clock::now(); now < next_ && ctx.WaitFor(next_ - now))
    return false;
  // Deliver the tick that fell due and skip any that were missed after it.
  const auto late = Clock::now() - next_;
  next_ += period_ * (late / period_ + 1);
  return true;
}

}  // namespace base
