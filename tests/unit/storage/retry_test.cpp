/*
 * Covers the three parts of retrying: deciding whether an error is worth another attempt,
 * computing the wait before it, and the loop that joins both. Classification and backoff are
 * checked as plain functions over tables, with the random number passed in so that the waits are
 * exact. The loop is run with a counter in its callback, which shows how many attempts a policy, a
 * cancelled Context or the caller's own predicate allows.
 */
#include "storage/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/errors.h"

namespace storage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a service error from code and status, the two things the classification cases vary; the
// message is a fixed filler.
base::Error refusal(std::string code, int status) {
  ServiceError detail;
  detail.code = std::move(code);
  detail.message = "m";
  detail.status = status;
  return MakeServiceError(std::move(detail));
}

TEST(RetryTest, ClassifiesAsTheStandardRetryerDoes) {
  struct Case {
    std::string name;
    base::Error err;
    bool retryable;
    bool throttling;
  };
  // RequestTimeout is retried for its code although 400 is a client error, while 502 is retried
  // for its status. Wrapping changes neither answer. An error without service detail counts as a
  // transport failure and is retried, unless its kind says that the Context was cancelled or ran
  // out of time.
  const std::vector<Case> cases = {
      {"SlowDown", refusal("SlowDown", 503), true, true},
      {"wrapped SlowDown", base::Wrap("part 2 of 3", refusal("SlowDown", 503)), true, true},
      {"429 without a known code", refusal("TooManyRequests", 429), true, true},
      {"503 from a HEAD", refusal("ServiceUnavailable", 503), true, true},
      {"RequestTimeout comes with 400", refusal("RequestTimeout", 400), true, false},
      {"InternalError", refusal("InternalError", 500), true, false},
      {"any 5xx", refusal("BadGateway", 502), true, false},
      {"NoSuchKey", refusal("NoSuchKey", 404), false, false},
      {"AccessDenied", refusal("AccessDenied", 403), false, false},
      {"InvalidRange", refusal("InvalidRange", 416), false, false},
      {"wrapped NoSuchKey", base::Wrap("part 1 of 1", refusal("NoSuchKey", 404)), false, false},
      {"connection reset",
       base::Error("GET \"http://127.0.0.1:1/b/k\": Recv failure: Connection reset by peer"), true,
       false},
      {"cancelled", base::Wrap("GET", base::Error("context canceled", base::ErrorKind::kCanceled)),
       false, false},
      {"deadline", base::Error("context deadline exceeded", base::ErrorKind::kDeadlineExceeded),
       false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRetryable(c.err), c.retryable) << c.name;
    EXPECT_EQ(IsThrottling(c.err), c.throttling) << c.name;
  }
}

TEST(RetryTest, BackoffGrowsWithJitterUpToTheCap) {
  const RetryPolicy standard = RetryPolicy::Standard();
  struct Case {
    int retry;
    bool throttled;
    double random;
    std::chrono::milliseconds expect;
  };
  // These values follow min(base * 2^retry, cap) * (0.5 + random / 2), with a base of 100 ms, or
  // 500 ms when throttled, and a cap of 20 s. Retry 1 at random 0.5 gives 200 * 0.75 = 150 ms.
  // Retry 1000 guards the doubling: 2^1000 fits no integer type, and the result must still be half
  // the cap.
  for (const Case& c : {
           Case{0, false, 0.0, 50ms},
           Case{0, false, 1.0, 100ms},
           Case{1, false, 0.5, 150ms},
           Case{2, false, 1.0, 400ms},
           Case{0, true, 0.0, 250ms},
           Case{2, true, 1.0, 2000ms},
           Case{20, false, 1.0, 20'000ms},
           Case{1000, true, 0.0, 10'000ms},
       }) {
    EXPECT_EQ(Backoff(standard, c.retry, c.throttled, c.random), c.expect)
        << "retry " << c.retry << " throttled " << c.throttled << " random " << c.random;
  }
}

TEST(RetryTest, RunsUntilSuccessOrAFinalFailure) {
  // Three retries come on top of the first attempt, so four attempts in all. The 1 ms delays keep
  // the test short.
  const RetryPolicy quick{.max_retries = 3, .base_delay = 1ms, .throttle_base_delay = 1ms};
  const base::Error reset("Recv failure: Connection reset by peer");
  struct Case {
    std::string name;
    RetryPolicy policy;
    int failures;  // attempts that fail before one succeeds
    base::Error failure;
    int expect_attempts;
    bool expect_ok;
  };
  const std::vector<Case> cases = {
      {"success at once", quick, 0, reset, 1, true},
      {"success on the third attempt", quick, 2, reset, 3, true},
      {"retries spent", quick, 100, reset, 4, false},
      {"no retries", RetryPolicy::None(), 100, reset, 1, false},
      {"a refusal that no retry mends", quick, 100, refusal("NoSuchKey", 404), 1, false},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    auto result = RunWithRetries(base::Context(), c.policy, [&]() -> base::Status {
      // With failures = 2, attempts 1 and 2 fail and the third succeeds.
      return ++attempts > c.failures ? base::Status() : base::Fail(c.failure);
    });
    EXPECT_EQ(attempts, c.expect_attempts) << c.name;
    EXPECT_EQ(result.has_value(), c.expect_ok) << c.name;
    if (!result) {
      // The caller gets the attempt's own error text, with nothing added about the retries.
      EXPECT_EQ(result.error().message(), c.failure.message()) << c.name;
    }
  }

  // The caller may turn down what the policy would retry (a local file that cannot be written).
  int attempts = 0;
  // The error is one that quick would retry, so the single attempt is due to the predicate in the
  // last argument.
  auto local = RunWithRetries(
      base::Context(), quick,
      [&] {
        ++attempts;
        return base::Status(base::Fail(reset));
      },
      [](const base::Error&) { return false; });
  EXPECT_FALSE(local);
  EXPECT_EQ(attempts, 1);
}

TEST(RetryTest, ACancelEndsTheBackoffAndNothingIsRetriedAfterIt) {
  // With a 10 s base, jitter leaves the first wait at 5 s or more. Finishing within 2 s therefore
  // proves that the cancel cut the wait short.
  const RetryPolicy slow{.max_retries = 3, .base_delay = 10s};
  const base::Context ctx = base::Context::WithCancel(base::Context());
  int attempts = 0;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  const auto start = Clock::now();
  auto result = RunWithRetries(ctx, slow, [&] {
    ++attempts;
    return base::Status(base::Fail("Recv failure: Connection reset by peer"));
  });
  // Joined before the fatal assertion below: leaving the test with a joinable std::thread would
  // terminate the process.
  canceller.join();
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_FALSE(result);
  // The result reports the cancel, not the connection error that led to the wait.
  EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::kCanceled)) << result.error().message();
  EXPECT_EQ(attempts, 1);

  // A Context that is done already gets its one attempt and no retry.
  attempts = 0;
  auto late = RunWithRetries(ctx, slow, [&] {
    ++attempts;
    return base::Status(base::Fail("Recv failure: Connection reset by peer"));
  });
  EXPECT_FALSE(late);
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace storage
