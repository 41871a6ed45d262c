#include <fmt/format.h>

#include <algorithm>

#include "api/client.h"
#include "api/credentials.h"
#include "net/escape.h"

namespace api {
namespace {

// The longest lifetime the service grants, and what 0 asks for.
constexpr std::int64_t kMaxCredentialSeconds = 12 * 60 * 60;

}  // namespace

base::Result<S3Credentials> Client::GetS3Credentials(std::string_view projectID,
                                                     std::int64_t durationSeconds) const {
  // Negative durations go out unchanged: the service judges them.
  const S3CredentialsRequest body{durationSeconds == 0
                                      ? kMaxCredentialSeconds
                                      : std::min(durationSeconds, kMaxCredentialSeconds)};
  return call<S3Credentials>("failed to get S3 credentials", "POST",
                             fmt::format("/projects/{}/s3_credentials", net::PathEscape(projectID)),
                             body);
}

}  // namespace api
