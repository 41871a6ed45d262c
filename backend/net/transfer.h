#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/ca_bundle.h"
#include "net/connection_pool.h"
#include "net/curl_handles.h"
#include "net/http_client.h"

namespace net {

// One request on its way: a libcurl easy handle set up from an HttpRequest, and the answer
// gathered from libcurl's callbacks.
//
// Used by one thread at a time. Neither copyable nor movable: libcurl keeps its address for the
// callbacks. `request` and `ca_bundle` must outlive it (the body is sent from `request` in place).
// Errors carry the bare reason; the caller says which request they are about.
class Transfer {
 public:
  Transfer(const HttpRequest& request, const CaBundle& ca_bundle);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Builds the handle. Fails for a URL, method or header that cannot be sent.
  base::Status Prepare(const ConnectionPool& pool, std::chrono::milliseconds timeout);

  // Sends the request on `multi` and reads the whole answer. Returns ctx.Err() as soon as `ctx`
  // is done: a cancel wakes the wait on the sockets, the unfinished transfer is taken off
  // `multi` and its connection closed.
  base::Result<HttpResponse> Run(const base::Context& ctx, CURLM* multi);

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode onSslContext(CURL* easy, void* ssl_ctx, void* self);

  base::Status checkRequest() const;
  CurlSlist headerList() const;
  CURLcode setOptions(const ConnectionPool& pool, std::chrono::milliseconds timeout, bool loopback);
  CURLcode setMethodAndBody();
  void addHeaderLine(std::string_view line);
  base::Result<HttpResponse> finish(CURLM* multi);

  const HttpRequest& request_;
  const CaBundle& ca_bundle_;
  CurlEasy easy_;
  CurlSlist header_list_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<base::Error> tls_setup_error_;  // set when the extra CA bundle could not be used
  std::string reason_;                          // of the latest status line
  HttpResponse response_;
};

}  // namespace net
