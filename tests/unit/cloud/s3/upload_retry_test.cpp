/*
 * Checks the decisions around a failed or slow upload: whether an error is worth another try, how
 * long to wait before it, and how long an upload may take. Classification goes from the most
 * certain evidence to the least: an ended Context, then the service's code, then transient
 * phrases, then permanent ones, and last "unknown_error", which is not retried. The backoff takes
 * its randomness from a nanosecond count passed in, so its results can be stated exactly.
 */
#include "cloud/s3/upload/upload_retry.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/context.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/errors.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

// The default message holds none of the phrases the table looks for, so a row using it is decided
// by its code. The status is 503 in every row, also for AccessDenied, so the verdict cannot follow
// from the status.
base::Error retryServiceError(std::string code, std::string message = "Please reduce your rate.") {
  return storage::MakeServiceError(
      {.code = std::move(code), .message = std::move(message), .status = 503, .request_id = "tx1"});
}

// Takes the error from a real Context that has already ended: the deadline lies one second in the
// past, so nothing has to wait. Err() is dereferenced unchecked, which holds only because of that.
base::Error retryEndedContextError(bool deadline) {
  if (deadline) {
    return *base::Context::WithDeadline(base::Context(), std::chrono::steady_clock::now() - 1s)
                .Err();
  }
  const auto ctx = base::Context::WithCancel(base::Context());
  ctx.Cancel();
  return *ctx.Err();
}

struct RetryCase {
  base::Error error;
  RetryVerdict want;
};

// A null pointer means success; the reason is then empty.
TEST(RetryClassificationTest, NoErrorIsNothingToRetry) {
  EXPECT_EQ(isRetryableError(nullptr), (RetryVerdict{false, ""}));
}

TEST(RetryClassificationTest, FirstMatchingRuleDecides) {
  // Puts the cause two layers down, so these rows pass only if the classification looks beneath
  // the outermost error.
  const auto wrapped = [](base::Error inner) {
    return base::Wrap("upload of \"/data/a.bin\" to \"s3://b/k\" failed",
                      base::Wrap("part 1 of 3", std::move(inner)));
  };
  // Row texts often fit more than one rule, which pins the order: "TLS handshake timeout" also
  // contains "timeout" but must give "tls_timeout", and "write tcp: broken pipe" must give
  // "broken_pipe", not "write_error". Transient verdicts carry a short label, permanent ones the
  // matched phrase itself. NoSuchBucket is settled by its code, while NoSuchKey falls through to
  // the text and ends as unknown.
  const std::vector<RetryCase> cases = {
      // A Context's end, wherever it sits in the chain.
      {retryEndedContextError(true), {true, "timeout"}},
      {wrapped(retryEndedContextError(true)), {true, "timeout"}},
      {retryEndedContextError(false), {false, "cancelled"}},
      {wrapped(retryEndedContextError(false)), {false, "cancelled"}},
      // The service's code, also when the upload path wraps it; it wins over the text.
      {retryServiceError("SlowDown"), {true, "SlowDown"}},
      {wrapped(retryServiceError("SlowDown")), {true, "SlowDown"}},
      {retryServiceError("RequestTimeout"), {true, "RequestTimeout"}},
      {retryServiceError("TooManyRequests"), {true, "TooManyRequests"}},
      {wrapped(retryServiceError("ServiceUnavailable")), {true, "ServiceUnavailable"}},
      {retryServiceError("ThrottlingException"), {true, "ThrottlingException"}},
      {retryServiceError("RequestTimeTooSkewed"), {true, "RequestTimeTooSkewed"}},
      {retryServiceError("AccessDenied", "timeout while checking"), {false, "AccessDenied"}},
      {wrapped(retryServiceError("NoSuchBucket")), {false, "NoSuchBucket"}},
      {retryServiceError("InvalidAccessKeyId"), {false, "InvalidAccessKeyId"}},
      // Other codes go on to the text.
      {retryServiceError("InternalError", "read: connection reset by peer"),
       {true, "connection_reset"}},
      {retryServiceError("NoSuchKey", "The specified key does not exist."),
       {false, "unknown_error"}},
      // Transient texts, in their order and whatever their case.
      {base::Error("net/http: TLS handshake timeout"), {true, "tls_timeout"}},
      {base::Error("read tcp 127.0.0.1:4431: i/o timeout"), {true, "io_timeout"}},
      {base::Error("dial tcp 127.0.0.1:9: Connection Reset by peer"), {true, "connection_reset"}},
      {base::Error("write tcp: broken pipe"), {true, "broken_pipe"}},
      {base::Error("connect: connection refused"), {true, "connection_refused"}},
      {base::Error("dial tcp: lookup s3.invalid: no such host"), {true, "dns_error"}},
      {base::Error("Temporary failure in name resolution"), {true, "temporary_failure"}},
      {base::Error("use of closed network connection"), {true, "closed_connection"}},
      {base::Error("write: connection timed out"), {true, "write_error"}},
      {base::Error("read: connection aborted"), {true, "read_error"}},
      {base::Error("http2: stream closed"), {true, "stream_closed"}},
      {base::Error("dial tcp 10.0.0.1:443: connect: network is unreachable"),
       {true, "connection_error"}},
      {base::Error("operation Timeout"), {true, "timeout"}},
      {base::Error("unexpected EOF"), {true, "unexpected_eof"}},
      // The transient texts are tested first.
      {base::Error("timeout: permission denied"), {true, "timeout"}},
      // Permanent texts, in their order.
      {base::Error("open /data/a.bin: no such file or directory"), {false, "no such file"}},
      {base::Error("open /data/a.bin: Permission denied (access denied)"),
       {false, "permission denied"}},
      {base::Error("Access Denied"), {false, "access denied"}},
      {base::Error("read /data: invalid argument"), {false, "invalid argument"}},
      {base::Error("write: file too large"), {false, "file too large"}},
      {base::Error("disk full"), {false, "disk full"}},
      {base::Error("write /tmp/x: no space left on device"), {false, "no space left"}},
      {base::Error("invalid credentials"), {false, "invalid credentials"}},
      {base::Error("Signature does not match"), {false, "signature does not match"}},
      {base::Error("something odd happened"), {false, "unknown_error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(isRetryableError(&c.error), c.want);
  }
}

// The value is nanoseconds modulo 1000, divided by 1000, so it runs from 0 to 0.999 and does not
// reach 1.
TEST(RetryBackoffTest, RandFloatIsTheLastThreeDigitsOfTheNanoseconds) {
  EXPECT_EQ(randFloat(1'700'000'000'000'000'437), 0.437);
  EXPECT_EQ(randFloat(1'700'000'000'000'000'000), 0.0);
  EXPECT_EQ(randFloat(1'700'000'000'000'000'999), 0.999);
}

// The wait is InitialDelay × Multiplier^attempt, scaled by 1 + 0.1 × (2r − 1), with attempts
// counted from 0. For attempt 1 and r = 0.25 that is 2 s × 0.95 = 1.9 s. Attempt 60 would be 2^60
// s, more than 64-bit nanoseconds can hold, and must still come out as the 30 s cap.
TEST(RetryBackoffTest, GrowsByTheMultiplierWithATenthOfJitterUpToTheCap) {
  struct BackoffCase {
    int attempt;
    std::int64_t unixNanos;
    RetryConfig config;
    std::chrono::nanoseconds want;
  };
  constexpr std::int64_t kWhole = 1'700'000'000'000'000'000;  // ends in 000: r = 0, -10 %
  // Fields not named here keep their defaults. Attempt 3 gives 100 ms × 1.5³ = 337.5 ms.
  const RetryConfig quick{.InitialDelay = 100ms, .Multiplier = 1.5};
  const std::vector<BackoffCase> cases = {
      {0, kWhole + 500, {}, 1s},  // r = 0.5: no jitter
      {1, kWhole + 500, {}, 2s},
      {2, kWhole + 500, {}, 4s},
      {0, kWhole, {}, 900ms},
      {1, kWhole + 250, {}, 1900ms},
      // r = 0.999: just under +10 %.
      {2, kWhole + 999, {}, 4'399'200'000ns},
      // The cap applies after the jitter: 32 s − 10 % is below it.
      {5, kWhole + 500, {}, 30s},
      {5, kWhole, {}, 28'800ms},
      {60, kWhole + 500, {}, 30s},
      {3, kWhole + 500, quick, 337'500us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << ", nanos " << c.unixNanos);
    EXPECT_EQ(calculateBackoff(c.attempt, c.config, c.unixNanos), c.want);
  }
}

TEST(UploadTimeoutTest, TwoSecondsPerFiveMiBBetweenFiveMinutesAndADay) {
  // The limit is size ÷ 5 MiB × 2 s, held between 300 s and 86,400 s. 750 MiB is 150 steps and
  // lands exactly on the floor; one byte less than 151 steps is just under 302 s and loses its
  // fraction. 43,200 steps land exactly on the cap, and 400 GiB would be 163,840 s without it.
  const std::vector<std::pair<std::int64_t, std::chrono::seconds>> cases = {
      {0, 300s},
      {50 * kMiB, 300s},  // 20 s is below the floor
      {750 * kMiB, 300s},
      {151 * 5 * kMiB - 1, 301s},  // truncated
      {1000 * kMiB, 400s},
      {20 * kGiB, 8192s},
      {43'200 * 5 * kMiB, 86'400s},
      {400 * kGiB, 86'400s},
  };
  for (const auto& [size, want] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(uploadTimeout(size), want);
  }
}

}  // namespace
}  // namespace s3
