/*
 * Parses URLs with libcurl's URL API and classifies their hosts, keeping no state between calls.
 * HttpUrlHost yields the host, which Transfer::Prepare hands to IsLoopbackHost to decide whether a
 * proxy applies. CheckUrl runs the same parse for its verdict alone and puts the quoted URL in
 * front of the bare reason.
 */
#include "net/url.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <cstring>

#include "base/text.h"
#include "net/curl_handles.h"
#include "net/headers.h"
#include "net/http_client.h"

namespace net {
namespace {

// A part of a parsed URL; empty when the URL has none.
std::string urlPart(CURLU* url, CURLUPart what) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, 0) != CURLUE_OK)
    return {};
  // The text is libcurl's allocation, so it is copied before curl_free releases it.
  std::string value(part);
  curl_free(part);
  return value;
}

}  // namespace

base::Result<std::string> HttpUrlHost(std::string_view url) {
  const CurlUrl handle(curl_url());
  if (!handle)
    return base::Fail("out of memory");
  // No scheme guessing and no default scheme: the URL must be complete as written.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0);
  if (code != CURLUE_OK)
    return base::Fail(curl_url_strerror(code));
  const std::string scheme = urlPart(handle.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    return base::Fail(fmt::format("unsupported protocol scheme \"{}\"", scheme));
  }
  std::string host = urlPart(handle.get(), CURLUPART_HOST);
  if (host.empty())
    return base::Fail("no host in the URL");
  return host;
}

bool IsLoopbackHost(std::string_view host) {
  if (EqualsIgnoreCase(host, "localhost"))
    return true;
  // IPv6 counts only in brackets, as HttpUrlHost returns it: a bare "::1" falls through to the
  // IPv4 parse and gives false.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string literal(host.substr(1, host.size() - 2));
    return inet_pton(AF_INET6, literal.c_str(), &v6) == 1 &&
           std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  in_addr v4{};
  const std::string literal(host);
  return inet_pton(AF_INET, literal.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

base::Status CheckUrl(std::string_view url) {
  auto host = HttpUrlHost(url);
  if (!host)
    return base::Fail(base::Wrap(fmt::format("parse {}", base::Quote(url)), host.error()));
  return {};
}

}  // namespace net
