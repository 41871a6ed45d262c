/*
 * Decides whether a failed storage request is worth another try, how long to wait first, and runs
 * the loop that does both. RunWithRetries asks its `retryable` predicate about each failure, then
 * uses IsThrottling to pick the base delay that Backoff doubles. The classification rests on the
 * service error found in the error chain; a failure without one counts as a connection failure.
 */
#include "storage/retry.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

#include "storage/errors.h"

namespace storage {
namespace {

// The codes with which services ask a client to slow down, as the SDKs' standard retryer lists
// them.
constexpr std::array<std::string_view, 13> kThrottlingCodes = {
    "SlowDown",
    "Throttling",
    "ThrottlingException",
    "ThrottledException",
    "RequestThrottled",
    "RequestThrottledException",
    "TooManyRequests",
    "TooManyRequestsException",
    "RequestLimitExceeded",
    "BandwidthLimitExceeded",
    "ProvisionedThroughputExceededException",
    "EC2ThrottledException",
    "PriorRequestNotComplete",
};

// Codes of passing failures that come with a 4xx status (S3 answers RequestTimeout with 400).
constexpr std::array<std::string_view, 4> kTransientCodes = {
    "RequestTimeout",
    "RequestTimeoutException",
    "InternalError",
    "TransactionInProgressException",
};

bool listed(std::string_view code, const auto& codes) {
  return std::ranges::find(codes, code) != codes.end();
}

bool cancelled(const base::Error& err) {
  return base::Is(err, base::ErrorKind::kCanceled) ||
         base::Is(err, base::ErrorKind::kDeadlineExceeded);
}

}  // namespace

bool IsThrottling(const base::Error& err) {
  const ServiceError* service = FindServiceError(err);
  return service != nullptr && (listed(service->code, kThrottlingCodes) || service->status == 429 ||
                                service->status == 503);
}

bool IsRetryable(const base::Error& err) {
  // Must come before the lookup below: a cancel carries no service error and would otherwise pass
  // for a failed connection.
  if (cancelled(err))
    return false;
  const ServiceError* service = FindServiceError(err);
  if (service == nullptr)
    return true;
  return IsThrottling(err) || listed(service->code, kTransientCodes) || service->status >= 500;
}

std::chrono::milliseconds Backoff(const RetryPolicy& policy, int retry, bool throttled,
                                  double random) {
  const std::chrono::milliseconds base = throttled ? policy.throttle_base_delay : policy.base_delay;
  // Doubling past the cap changes nothing, and stopping there keeps the shift in range.
  std::chrono::milliseconds step = base;
  // With a base of 100 ms and a cap of 20 s, retry 3 gives 800 ms; retry 8 reaches 25.6 s and is
  // cut to 20 s.
  for (int i = 0; i < retry && step < policy.max_delay; ++i)
    step *= 2;
  step = std::min(step, policy.max_delay);
  // Maps `random` to a factor from 0.5 to 1, so a step of 800 ms waits between 400 and 800 ms. The
  // clamp keeps an out-of-range number from breaking those bounds.
  const double fraction = 0.5 + 0.5 * std::clamp(random, 0.0, 1.0);
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(static_cast<double>(step.count()) * fraction));
}

base::Status RunWithRetries(const base::Context& ctx, const RetryPolicy& policy,
                            const std::function<base::Status()>& attempt,
                            const std::function<bool(const base::Error&)>& retryable) {
  // Seeded once per thread and shared by that thread's later calls, so no lock is needed.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  for (int retry = 0;; ++retry) {
    base::Status result = attempt();
    // Success is tested first because error() is only meaningful on a failure. `retry` counts the
    // retries already made, so max_retries = 3 allows four attempts and 0 allows one.
    if (result || retry >= policy.max_retries || ctx.Done() || !retryable(result.error()))
      return result;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto wait = Backoff(policy, retry, IsThrottling(result.error()), unit(generator));
    // A wait cut short returns the Context's error in place of the attempt's.
    if (auto slept = ctx.Sleep(wait); !slept)
      return slept;
  }
}

}  // namespace storage
