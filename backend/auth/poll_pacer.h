#pragma once

#include <chrono>

namespace auth {

// The pause before the next token request of one poll.
//
// While approval is pending the pause is the interval. "slow_down" lengthens the interval by
// `step` for the rest of the poll, as the device flow asks of its clients. A request that found no
// provider (a transport failure, a 5xx answer) is retried after a back-off that starts at the
// interval and doubles up to `max_backoff`; the next answer that comes through starts it afresh.
//
// A plain value, used by the one thread that polls.
class PollPacer {
 public:
  PollPacer(std::chrono::milliseconds interval, std::chrono::milliseconds step,
            std::chrono::milliseconds max_backoff)
      : interval_(interval), step_(step), max_backoff_(max_backoff) {}

  std::chrono::milliseconds AfterPending();
  std::chrono::milliseconds AfterSlowDown();
  std::chrono::milliseconds AfterFailure();

 private:
  std::chrono::milliseconds interval_;
  const std::chrono::milliseconds step_;
  const std::chrono::milliseconds max_backoff_;
  std::chrono::milliseconds backoff_{0};  // the latest back-off; zero after an answer
};

}  // namespace auth
