#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace s3 {

// The retry settings of one file's upload; the defaults are the only set in use, except that
// the attempt time-out is replaced by uploadTimeout(size) for each file.
struct RetryConfig {
  int MaxRetries = 3;  // retries after the first attempt: at most 4 attempts
  std::chrono::nanoseconds InitialDelay = std::chrono::seconds(1);
  std::chrono::nanoseconds MaxDelay = std::chrono::seconds(30);
  double Multiplier = 2.0;
  std::chrono::nanoseconds Timeout = std::chrono::minutes(5);  // of one attempt
};

// The jitter's random number: (unixNanos mod 1000) ÷ 1000, one of 0.000, 0.001, ..., 0.999.
double randFloat(std::int64_t unixNanos);

// The wait after the failed attempt `attempt` (from 0): base = InitialDelay × Multiplier^attempt,
// plus a jitter of (2 × randFloat(unixNanos) − 1) × 10 % of base, each truncated to whole
// nanoseconds; at most MaxDelay. With the defaults about 1 s, 2 s, 4 s, each ±10 %.
std::chrono::nanoseconds calculateBackoff(int attempt, const RetryConfig& config,
                                          std::int64_t unixNanos);

// Whether a failed attempt is worth another, and a short reason that is only printed.
struct RetryVerdict {
  bool retryable = false;
  std::string reason;

  friend bool operator==(const RetryVerdict&, const RetryVerdict&) = default;
};

// First match wins: no error (false, ""); a Context's deadline anywhere in the chain (true,
// "timeout"); a Context's cancellation (false, "cancelled"); the storage service's code of the
// first service error along the chain, when it is one of SlowDown, RequestTimeout,
// TooManyRequests, ServiceUnavailable, ThrottlingException, RequestTimeTooSkewed (true, the code)
// or AccessDenied, NoSuchBucket, InvalidAccessKeyId (false, the code); then the lower-cased
// message: one of 14 transient network texts (true, e.g. "connection_reset"), one of 9 permanent
// ones (false, the text itself, e.g. "no such file"), else (false, "unknown_error"). Pure.
RetryVerdict isRetryableError(const base::Error* err);

// The time-out of one attempt to upload a file of `size` bytes: 2 s per 5 MiB (whole seconds,
// truncated), at least 5 minutes and at most 24 hours.
std::chrono::seconds uploadTimeout(std::int64_t size);

}  // namespace s3
