#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "storage/credentials.h"

namespace storage {

// The payload hash that stands for a body the signature does not cover.
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

// A request in the parts that AWS Signature Version 4 signs.
struct RequestToSign {
  std::string method;  // "GET"
  // The Host header exactly as it goes out: host, plus ":<port>" when the port is not the
  // scheme's default ("127.0.0.1:8000", "bucket.s3.us-east-1.amazonaws.com").
  std::string host;
  // The path as it goes out, already encoded (EncodeKeyPath): "/bucket/my%20key".
  std::string encoded_path;
  // Query parameters, not encoded ({"list-type", "2"}, {"uploads", ""}).
  std::vector<std::pair<std::string, std::string>> query;
  // Headers to sign besides Host and the x-amz-* headers that Sign adds (Range, Content-Type,
  // ...); every header given here is signed.
  std::vector<net::Header> headers;
  // Lower-case hex SHA-256 of the body, or kUnsignedPayload.
  std::string payload_hash;
};

// What Sign produces: the headers to send with the request (x-amz-date, x-amz-content-sha256,
// x-amz-security-token when there is a session token, Authorization), and the texts behind the
// signature, which tests compare with published examples.
struct Signature {
  std::vector<net::Header> headers;
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;  // lower-case hex
};

// Signs `request` for the "s3" service in `region` at `when`. Pure and thread-safe.
Signature Sign(const RequestToSign& request, const StaticCredentials& credentials,
               std::string_view region, std::chrono::system_clock::time_point when);

// RFC 3986 encoding as SigV4 wants it: A-Za-z0-9 and -._~ stay, every other byte becomes %XX in
// upper case; '/' stays only when `keep_slash`.
std::string UriEncode(std::string_view text, bool keep_slash);

// The path of an object key: "/" followed by the key with each segment encoded and the slashes
// kept ("/dir/a%20b.txt"). Used both to build the URL and to sign it, so the two never differ.
std::string EncodeKeyPath(std::string_view key);

// "name=value&..." with names and values encoded (UriEncode) and sorted by name, then value. The
// same text serves as the URL's query and as the canonical query string.
std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

// Lower-case hex SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace storage
