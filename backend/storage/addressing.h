#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

// Where a request for a bucket (and key) goes.
struct RequestTarget {
  std::string origin;  // "https://bucket.s3.eu-west-1.amazonaws.com", "http://127.0.0.1:8000"
  std::string host;    // the Host header: origin's host, with the port unless it is default
  // "/key%20name" (virtual-host) or "/bucket/key%20name" (path-style); for the bucket itself
  // (empty key) "/" or "/bucket".
  std::string encoded_path;
};

// The target of a request. With an empty endpoint: AWS's regional endpoint, virtual-host style
// (the bucket in the host name) when the bucket is a DNS label that fits in a TLS wildcard
// certificate (lower case, digits, '-', 3 to 63 characters, no '.'), path-style on
// s3.<region>.amazonaws.com otherwise. With an endpoint: path-style on it; an endpoint without a
// scheme is taken as https. An empty bucket addresses the service itself ("/"). Pure.
// Error: `invalid storage endpoint "<endpoint>": <reason>`.
base::Result<RequestTarget> ResolveTarget(std::string_view endpoint, std::string_view region,
                                          std::string_view bucket, std::string_view key);

}  // namespace storage
