/*
 * Works out where a storage request goes: the origin, the Host value and the encoded path for a
 * bucket and key. ResolveTarget builds the bucket-in-host form straight from text. In the other
 * cases it passes the endpoint, or AWS's regional host, through parseEndpoint, which uses
 * libcurl's URL parser, and puts the bucket in the path. Nothing is kept between calls, and
 * failures come back as errors in base::Result.
 */
#include "storage/addressing.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "net/curl_handles.h"
#include "storage/sigv4.h"

namespace storage {
namespace {

// Lower case, digits and '-', starting and ending with a letter or digit: a bucket that can be the
// first label of a host name under a wildcard certificate.
bool fitsInHostName(std::string_view bucket) {
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The size test has to come first, because front() and back() are undefined on an empty view.
  return bucket.size() >= 3 && bucket.size() <= 63 && alnum(bucket.front()) &&
         alnum(bucket.back()) &&
         std::ranges::all_of(bucket, [&](char c) { return alnum(c) || c == '-'; });
}

struct Origin {
  std::string scheme;
  std::string host;  // with the port when it is not the scheme's default
};

// A part the URL lacks makes curl_url_get return an error code, which becomes "" here, so callers
// test for emptiness.
std::string urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
    return "";
  std::string out(text);
  curl_free(text);
  return out;
}

base::Result<Origin> parseEndpoint(std::string_view endpoint) {
  const auto invalid = [&](std::string_view reason) {
    return base::Fail(
        fmt::format("invalid storage endpoint {}: {}", base::Quote(endpoint), reason));
  };
  net::CurlUrl url(curl_url());
  if (!url)
    return base::Fail("out of memory");
  const std::string text(endpoint);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
    return invalid("not a URL");
  Origin origin{urlPart(url.get(), CURLUPART_SCHEME), urlPart(url.get(), CURLUPART_HOST)};
  if (origin.scheme != "http" && origin.scheme != "https")
    return invalid("the scheme must be http or https");
  const std::string path = urlPart(url.get(), CURLUPART_PATH);
  if ((!path.empty() && path != "/") || !urlPart(url.get(), CURLUPART_QUERY).empty() ||
      !urlPart(url.get(), CURLUPART_USER).empty() ||
      !urlPart(url.get(), CURLUPART_FRAGMENT).empty()) {
    return invalid("only a scheme, a host and a port may be given");
  }
  const std::string port = urlPart(url.get(), CURLUPART_PORT);
  const std::string_view default_port = origin.scheme == "https" ? "443" : "80";
  if (!port.empty() && port != default_port)
    origin.host += ":" + port;
  return origin;
}

}  // namespace

base::Result<RequestTarget> ResolveTarget(std::string_view endpoint, std::string_view region,
                                          std::string_view bucket, std::string_view key) {
  // Outlives `endpoint`, which may come to view it.
  const std::string service_host = fmt::format("s3.{}.amazonaws.com", region);
  if (endpoint.empty()) {
    if (fitsInHostName(bucket)) {
      const std::string host = fmt::format("{}.{}", bucket, service_host);
      return RequestTarget{"https://" + host, host, EncodeKeyPath(key)};
    }
    endpoint = service_host;
  }
  auto origin = parseEndpoint(endpoint);
  if (!origin)
    return base::Fail(origin.error());
  std::string path = "/";
  // Without a bucket the key is ignored. EncodeKeyPath supplies the slash before the key, so it is
  // skipped for an empty key to give "/bucket" and not "/bucket/".
  if (!bucket.empty()) {
    path += UriEncode(bucket, /*keep_slash=*/false);
    if (!key.empty())
      path += EncodeKeyPath(key);
  }
  return RequestTarget{origin->scheme + "://" + origin->host, origin->host, std::move(path)};
}

}  // namespace storage
