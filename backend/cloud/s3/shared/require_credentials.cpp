/*
 * Rejects a null credentials pointer; what the credentials contain is not examined.
 */
#include "cloud/s3/shared/require_credentials.h"

namespace s3 {

base::Status RequireCredentials(const api::S3Credentials* credentials) {
  if (credentials == nullptr) {
    return base::Fail("no credentials provided");
  }
  return {};
}

}  // namespace s3
