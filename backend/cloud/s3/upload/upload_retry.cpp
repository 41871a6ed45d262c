#include "cloud/s3/upload/upload_retry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/text.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/errors.h"

namespace s3 {

namespace {

struct ServiceCodeRule {
  std::string_view code;
  bool retryable;
};

// Throttling and the service's own time-outs pass; refusals that a retry cannot change do not.
constexpr std::array<ServiceCodeRule, 9> kServiceCodeRules{{
    {"SlowDown", true},
    {"AccessDenied", false},
    {"NoSuchBucket", false},
    {"RequestTimeout", true},
    {"TooManyRequests", true},
    {"InvalidAccessKeyId", false},
    {"ServiceUnavailable", true},
    {"ThrottlingException", true},
    {"RequestTimeTooSkewed", true},
}};

struct TransientText {
  std::string_view text;
  std::string_view reason;
};

// Matched in this order, so the specific texts win over "timeout" and "eof".
constexpr std::array<TransientText, 14> kTransientTexts{{
    {"tls handshake timeout", "tls_timeout"},
    {"i/o timeout", "io_timeout"},
    {"connection reset", "connection_reset"},
    {"broken pipe", "broken_pipe"},
    {"connection refused", "connection_refused"},
    {"no such host", "dns_error"},
    {"temporary failure", "temporary_failure"},
    {"use of closed network connection", "closed_connection"},
    {"write: connection", "write_error"},
    {"read: connection", "read_error"},
    {"http2: stream closed", "stream_closed"},
    {"dial tcp", "connection_error"},
    {"timeout", "timeout"},
    {"eof", "unexpected_eof"},
}};

// Only looked at when no transient text matched: "timeout" with "permission denied" is retried.
constexpr std::array<std::string_view, 9> kPermanentTexts{
    "no such file",     "permission denied",   "access denied",
    "invalid argument", "file too large",      "disk full",
    "no space left",    "invalid credentials", "signature does not match",
};

// Far above any back-off, and still a whole number of nanoseconds that fits the type.
constexpr double kLongestBase = 0x1p62;

}  // namespace

double randFloat(std::int64_t unixNanos) {
  return static_cast<double>(unixNanos % 1000) / 1000;
}

std::chrono::nanoseconds calculateBackoff(int attempt, const RetryConfig& config,
                                          std::int64_t unixNanos) {
  const double grown = static_cast<double>(config.InitialDelay.count()) *
                       std::pow(config.Multiplier, static_cast<double>(attempt));
  const auto base = static_cast<std::int64_t>(std::min(grown, kLongestBase));
  const auto jitter =
      static_cast<std::int64_t>((2 * randFloat(unixNanos) - 1) * 0.1 * static_cast<double>(base));
  return std::min(config.MaxDelay, std::chrono::nanoseconds(base + jitter));
}

RetryVerdict isRetryableError(const base::Error* err) {
  if (err == nullptr) {
    return {};
  }
  if (base::Is(*err, base::ErrorKind::kDeadlineExceeded)) {
    return {true, "timeout"};
  }
  if (base::Is(*err, base::ErrorKind::kCanceled)) {
    return {false, "cancelled"};
  }
  // The upload path wraps what the service said ("upload of ... failed: part 2 of 9: SlowDown:
  // ..."), so the code is looked for along the whole chain.
  if (const storage::ServiceError* service = storage::FindServiceError(*err)) {
    const auto* rule = std::ranges::find(kServiceCodeRules, service->code, &ServiceCodeRule::code);
    if (rule != kServiceCodeRules.end()) {
      return {rule->retryable, std::string(rule->code)};
    }
  }
  const std::string message = base::ToLowerASCII(err->message());
  for (const auto& [text, reason] : kTransientTexts) {
    if (message.contains(text)) {
      return {true, std::string(reason)};
    }
  }
  for (const std::string_view text : kPermanentTexts) {
    if (message.contains(text)) {
      return {false, std::string(text)};
    }
  }
  return {false, "unknown_error"};
}

std::chrono::seconds uploadTimeout(std::int64_t size) {
  constexpr std::chrono::seconds kShortest = std::chrono::minutes(5);
  constexpr std::chrono::seconds kLongest = std::chrono::hours(24);
  const double seconds = static_cast<double>(size) / static_cast<double>(5 * kMiB) * 2;
  return std::clamp(std::chrono::seconds(static_cast<std::int64_t>(seconds)), kShortest, kLongest);
}

}  // namespace s3
