/*
 * Computes AWS Signature Version 4 headers for S3 requests with OpenSSL's SHA-256 and HMAC. Sign
 * lays the request out as one canonical text, hashes it into a second text with the time and
 * scope, and signs that with a key derived from the secret. The service rebuilds the same texts
 * from what it receives, so a difference of one byte in encoding, order or spacing makes it refuse
 * the request. That is why the path and query encoders here should also produce what goes on the
 * wire.
 */
#include "storage/sigv4.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace storage {
namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
constexpr std::string_view kService = "s3";

using Digest = std::array<unsigned char, 32>;

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

// Returns the raw 32 bytes and not hex, because Sign feeds each result in as the key of the next
// step.
Digest hmac(std::span<const unsigned char> key, std::string_view data) {
  Digest out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
  return out;
}

// Changes only ASCII letters, whatever the process's locale.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// A header value as SigV4 wants it: no blanks at either end, inner runs of blanks as one space.
std::string trimmedValue(std::string_view value) {
  std::string out;
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t') {
      // Only remembers the blank; the space is written once another character follows. Leading
      // blanks are dropped because `out` is still empty, and trailing ones are never written: "  a
      // b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank)
      out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex(digest);
}

std::string UriEncode(std::string_view text, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || (c == '/' && keep_slash);
    if (unreserved) {
      out += c;
      continue;
    }
    // Without the cast, a byte above 0x7F could be negative where char is signed, and the shift
    // would index outside kDigits. Byte 0xC3 gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

std::string EncodeKeyPath(std::string_view key) {
  // Appended rather than `"/" + ...`, which GCC 12 at -O3 wrongly flags (-Wrestrict).
  std::string path = "/";
  path += UriEncode(key, /*keep_slash=*/true);
  return path;
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query)
    encoded.emplace_back(UriEncode(name, false), UriEncode(value, false));
  // Sorted after encoding, since SigV4 orders the encoded text and escapes can change the order.
  // Pairs compare by name, then by value.
  std::ranges::sort(encoded);
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty())
      out += '&';
    out += name;
    // Written even when the value is empty, as SigV4 requires: {"uploads", ""} becomes "uploads=".
    out += '=';
    out += value;
  }
  return out;
}

Signature Sign(const RequestToSign& request, const StaticCredentials& credentials,
               std::string_view region, std::chrono::system_clock::time_point when) {
  // Cut to whole seconds, since %S would otherwise print a fraction that the x-amz-date format
  // does not have.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const std::string amz_date = fmt::format("{:%Y%m%dT%H%M%SZ}", seconds);
  // Taken from amz_date so that the scope's day and the header's always agree, even around
  // midnight: "20240131T235959Z" gives "20240131".
  const std::string date = amz_date.substr(0, 8);
  const std::string scope = fmt::format("{}/{}/{}/aws4_request", date, region, kService);

  Signature result;
  // These headers are added before the canonical list is built, so the signature covers them, the
  // session token included.
  result.headers.push_back({"x-amz-date", amz_date});
  result.headers.push_back({"x-amz-content-sha256", request.payload_hash});
  if (!credentials.session_token.empty())
    result.headers.push_back({"x-amz-security-token", credentials.session_token});

  // Canonical headers: lower-case names, sorted; values of repeated names joined by ",".
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("host", request.host);
  for (const std::vector<net::Header>* list : {&request.headers, &std::as_const(result.headers)}) {
    for (const net::Header& header : *list)
      headers.emplace_back(lowerCase(header.name), trimmedValue(header.value));
  }
  // Sorting puts equal names next to each other, which the joining below relies on; a stable sort
  // keeps their values in the order given.
  std::ranges::stable_sort(headers, {}, &std::pair<std::string, std::string>::first);
  std::string canonical_headers;
  std::string signed_headers;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& [name, value] = headers[i];
    // A repeated name extends the line before it: "a:1\n" followed by a second value 2 becomes
    // "a:1,2\n", and the name enters signed_headers once.
    if (i > 0 && headers[i - 1].first == name) {
      canonical_headers.back() = ',';  // the previous line's '\n'
      canonical_headers += value + "\n";
      continue;
    }
    canonical_headers += name + ":" + value + "\n";
    if (!signed_headers.empty())
      signed_headers += ';';
    signed_headers += name;
  }

  // canonical_headers already ends in a newline, so the one after it in the format makes the empty
  // line that SigV4 wants before the signed names.
  result.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", request.method,
                                         request.encoded_path, CanonicalQuery(request.query),
                                         canonical_headers, signed_headers, request.payload_hash);
  result.string_to_sign = fmt::format("{}\n{}\n{}\n{}", kAlgorithm, amz_date, scope,
                                      Sha256Hex(result.canonical_request));

  const std::string secret = "AWS4" + credentials.secret_access_key;
  Digest key =
      hmac(std::span(reinterpret_cast<const unsigned char*>(secret.data()), secret.size()), date);
  // Each digest keys the next, over date, region, service and the closing word in that order,
  // which must match the scope. The final key is therefore good for one day, region and service.
  for (const std::string_view part : {region, kService, std::string_view("aws4_request")})
    key = hmac(key, part);
  result.signature = hex(hmac(key, result.string_to_sign));
  // Added last because it holds the signature and so cannot be part of what is signed.
  result.headers.push_back(
      {"Authorization",
       fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                   credentials.access_key_id, scope, signed_headers, result.signature)});
  return result;
}

}  // namespace storage
