#pragma once

#include <chrono>
#include <functional>

#include "base/context.h"
#include "base/error.h"

namespace storage {

// How often, and after which waits, a storage request that failed is made again. A plain value.
//
// The default value retries nothing: the upload road has a retry loop of its own around whole
// files and wants every failure at once. Standard() is what the SDKs' standard retryer does: up to
// 3 retries of throttling, server errors and failed connections, after exponential back-off with
// jitter.
struct RetryPolicy {
  int max_retries = 0;  // retries after the first attempt
  // Back-off before retry n (from 0): a random wait between half and all of
  // min(max_delay, base × 2^n), where base is throttle_base_delay after the service asked to slow
  // down and base_delay after any other failure.
  std::chrono::milliseconds base_delay{100};
  std::chrono::milliseconds throttle_base_delay{500};
  std::chrono::milliseconds max_delay{20'000};

  static RetryPolicy None() { return {}; }
  static RetryPolicy Standard() { return {.max_retries = 3}; }
};

// Whether a failed request may succeed when made again:
// - a cancelled Context or a passed deadline: never;
// - a refusal by the storage service (found anywhere along the wrapped chain): when it asks to
//   slow down or to retry ("SlowDown", "Throttling", "TooManyRequests", "RequestTimeout", ...,
//   status 429) or is a server error (status 500 and above); never for the other 4xx answers
//   ("NoSuchKey", "AccessDenied", "InvalidRange", ...);
// - any other error is a failed connection (refused, reset, cut short, timed out): yes.
// Failures of the caller's own side (a local file that cannot be written) are not for this
// function: the caller knows them and does not retry them.
bool IsRetryable(const base::Error& err);

// True for the retryable refusals that ask the client to slow down (throttling, 429, 503).
bool IsThrottling(const base::Error& err);

// The back-off before retry `retry` (from 0) of `policy`, `random` being a number in [0, 1] that
// picks the place between half and all of the exponential step. Pure.
std::chrono::milliseconds Backoff(const RetryPolicy& policy, int retry, bool throttled,
                                  double random);

// Runs `attempt` until it succeeds, fails with an error that `retryable` turns down, the policy's
// retries are spent, or `ctx` ends; between attempts it waits for the back-off, and a cancel cuts
// that wait short. Returns the last attempt's result; after a cancel during a wait, the Context's
// error. Nothing is retried once `ctx` is done.
//
// Runs on the calling thread; the jitter comes from a generator of the calling thread.
base::Status RunWithRetries(const base::Context& ctx, const RetryPolicy& policy,
                            const std::function<base::Status()>& attempt,
                            const std::function<bool(const base::Error&)>& retryable = IsRetryable);

}  // namespace storage
