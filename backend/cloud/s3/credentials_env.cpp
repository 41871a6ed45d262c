/*
 * Copies one set of storage credentials into process-wide environment variables, checking for null
 * before it touches any of them.
 */
#include "cloud/s3/credentials_env.h"

#include <mutex>

#include "base/env.h"

namespace s3 {

base::Status SetCredentials(const api::S3Credentials* credentials) {
  if (credentials == nullptr) {
    return base::Fail("no credentials provided");
  }
  // Static, so that all callers share one mutex; a local one per call would exclude nobody.
  static std::mutex environment_lock;
  const std::lock_guard lock(environment_lock);
  base::SetEnv("AWS_ACCESS_KEY_ID", credentials->AccessKeyID);
  base::SetEnv("AWS_SECRET_ACCESS_KEY", credentials->SecretAccessKey);
  base::SetEnv("AWS_SESSION_TOKEN", credentials->SessionToken);
  base::SetEnv("AWS_ENDPOINT", credentials->Endpoint);
  if (!credentials->Region.empty()) {
    base::SetEnv("AWS_REGION", credentials->Region);
  }
  return {};
}

}  // namespace s3
