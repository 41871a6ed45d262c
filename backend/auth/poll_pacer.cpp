#include "auth/poll_pacer.h"

#include <algorithm>

namespace auth {

std::chrono::milliseconds PollPacer::AfterPending() {
  backoff_ = {};
  return interval_;
}

std::chrono::milliseconds PollPacer::AfterSlowDown() {
  backoff_ = {};
  interval_ += step_;
  return interval_;
}

std::chrono::milliseconds PollPacer::AfterFailure() {
  // Never below the interval, even when the bound is set lower than it.
  backoff_ = backoff_.count() == 0 ? interval_ : std::min(backoff_ * 2, max_backoff_);
  backoff_ = std::max(backoff_, interval_);
  return backoff_;
}

}  // namespace auth
