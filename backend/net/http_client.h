#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace net {

struct Header {
  std::string name;
  std::string value;
};

struct HttpResponse;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PATCH", "DELETE", "PUT", "HEAD"
  std::string url;
  // Sent exactly as given; nothing is added but Host, Content-Length and Accept-Encoding.
  std::vector<Header> headers;
  // nullopt: the request has no body at all. POST, PUT and PATCH without a body still say
  // "Content-Length: 0", as servers expect of those methods.
  std::optional<std::string> body;

  // A body read piece by piece instead of `body`, so that a large one (a part of a file) never
  // sits in memory whole. `read_at(offset, into)` fills `into` with the bytes at `offset` and
  // returns how many it wrote; it is called with offsets rising from 0 until `size` bytes have
  // been read, and again from 0 when the body has to be sent anew (a redirect). Fewer than
  // into.size() bytes are fine; 0 before `size` is reached, or an error, ends the request with a
  // failure. Called on the thread that drives the transfer, one call at a time.
  struct BodySource {
    std::uint64_t size = 0;
    std::function<base::Result<std::size_t>(std::uint64_t offset, std::span<char> into)> read_at;
  };
  std::optional<BodySource> body_source = {};  // takes precedence over `body`

  // When set, the body of a 2xx answer is handed here as it arrives, in order and undecoded (no
  // Accept-Encoding is asked for, so the bytes are the stored ones), instead of being gathered in
  // HttpResponse::body; the answer of any other status is still gathered there. `head` is the
  // answer so far: status and headers, body empty. An error ends the request with that error.
  // Called on the thread that drives the transfer, one call at a time.
  std::function<base::Status(const HttpResponse& head, std::string_view chunk)> body_sink = {};

  // The most bytes gathered in HttpResponse::body (the whole answer without body_sink, an answer
  // of another status than 2xx with it): a peer that sends more ends the request with an error
  // rather than filling the memory. Zero: no bound.
  std::size_t max_body_bytes = 0;

  // Limits of this request, beside the client's whole-request limit; zero turns one off.
  std::chrono::milliseconds connect_timeout{0};  // TCP connect and TLS handshake together
  // Fails the request when not one byte moved either way for this long (a silent peer).
  std::chrono::seconds low_speed_time{0};
};

struct HttpResponse {
  int status = 0;           // 404
  std::string status_text;  // "404 Not Found", with the server's own reason phrase when it sent one
  // Of the final response (after redirects), as received. A compressed answer keeps its
  // Content-Encoding and Content-Length here although `body` is already decoded.
  std::vector<Header> headers;
  std::string body;  // the whole, decoded answer body

  // First header of that name, compared case-insensitively; empty when absent.
  std::string_view HeaderValue(std::string_view name) const;
};

struct HttpClientOptions {
  std::chrono::milliseconds timeout{0};  // whole-request limit; 0 means none
};

// Names a PEM file of CA certificates to trust in addition to the system's, so that a local
// development server's certificate can be trusted. Read when a client is built.
inline constexpr std::string_view kExtraCaBundleEnv = "TARNWICK_CA_BUNDLE";

// The one HTTP(S) transport of the program.
//
// Redirects are followed (at most 10; POST turns into GET on 301/302/303; Authorization and
// Cookie headers are not sent on to another host). TLS peers are always verified. Loopback hosts
// are reached directly; other hosts through the proxies the environment named at start-up
// (net/proxy_settings.h), which libcurl is given explicitly on every transfer. Statuses >= 400 are
// responses, not errors; an error is a transport failure, a cancelled Context or a client timeout,
// and its text starts with `<METHOD> "<url>": `.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole answer.
  //
  // Thread-safe: any number of threads may call Do at once on one client. Connections, TLS
  // sessions and DNS answers are reused across requests and threads. A Context that is done
  // before the call sends nothing; cancelling it during the call ends the request within
  // milliseconds, also while the server is silent, with ctx.Err()'s kind (kCanceled or
  // kDeadlineExceeded). All calls must have returned before the client is destroyed.
  base::Result<HttpResponse> Do(const base::Context& ctx, const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Checks that `url` is an absolute http/https URL that can be sent.
// Error text: `parse "<url>": <reason>`.
base::Status CheckUrl(std::string_view url);

}  // namespace net
