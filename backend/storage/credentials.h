#pragma once

#include <string>

namespace storage {

// The key pair, and the session token of temporary credentials, that a storage client signs its
// requests with. Passed to each client explicitly; nothing here reads the process environment.
// The secret must never reach a log line or an error text.
struct StaticCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  // Empty for long-term keys; sent as x-amz-security-token otherwise.
  std::string session_token = {};

  friend bool operator==(const StaticCredentials&, const StaticCredentials&) = default;
};

}  // namespace storage
