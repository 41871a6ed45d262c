/*
 * Defines the temporary storage credentials the service hands out and the request that asks for
 * them, together with the tables that map both to JSON. The structs are plain data; the
 * base::Record specializations below them list the members, so a struct and its table must be
 * changed together.
 */
#pragma once

#include <cstdint>
#include <string>

#include "base/record.h"
#include "base/time.h"

namespace api {

// Temporary storage credentials for one project. Holds a secret: never log it.
struct S3Credentials {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  // An absolute time, whereas the request asks for a length in seconds.
  base::Time Expiration;  // when the credentials stop working
  std::string Bucket;
  std::string Region;
  std::string Folder;
  std::string Endpoint;  // storage endpoint URL
  std::string KeyPrefix;
  std::string AllowedPrefix;
  // Starts as false so that a default-constructed value is never indeterminate.
  bool ForcePathStyle = false;
};

// POST /projects/{id}/s3_credentials (a flat object).
struct S3CredentialsRequest {
  // Left out of the body when 0, so the default sends no duration at all instead of asking for
  // zero seconds.
  std::int64_t DurationSeconds = 0;
};

}  // namespace api

// Each entry joins a member's name and its JSON key to a pointer to that member; a member without
// an entry is not part of the mapping. The specialization stands outside namespace api because a
// template may be specialized only in its own namespace or an enclosing one.
template <>
struct base::Record<api::S3Credentials> {
  using T = api::S3Credentials;
  static constexpr std::string_view kName = "S3Credentials";
  static constexpr auto kFields = std::make_tuple(
      base::Field("AccessKeyID", "access_key_id", &T::AccessKeyID),
      base::Field("SecretAccessKey", "secret_access_key", &T::SecretAccessKey),
      base::Field("SessionToken", "session_token", &T::SessionToken),
      base::Field("Expiration", "expiration", &T::Expiration),
      base::Field("Bucket", "bucket", &T::Bucket), base::Field("Region", "region", &T::Region),
      base::Field("Folder", "folder", &T::Folder),
      base::Field("Endpoint", "endpoint", &T::Endpoint),
      base::Field("KeyPrefix", "key_prefix", &T::KeyPrefix),
      base::Field("AllowedPrefix", "allowed_prefix", &T::AllowedPrefix),
      base::Field("ForcePathStyle", "force_path_style", &T::ForcePathStyle));
};

template <>
struct base::Record<api::S3CredentialsRequest> {
  static constexpr std::string_view kName = "S3CredentialsRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("DurationSeconds", "duration_seconds",
                                  &api::S3CredentialsRequest::DurationSeconds, base::kOmitEmpty));
};
