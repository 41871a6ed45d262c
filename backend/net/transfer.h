#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/ca_bundle.h"
#include "net/curl_handle_pool.h"
#include "net/curl_handles.h"
#include "net/http_client.h"

namespace net {

// Limits and buffers of one transfer; zero turns a limit off and leaves a buffer at libcurl's
// default.
struct TransferOptions {
  std::chrono::milliseconds timeout{0};          // the whole request
  std::chrono::milliseconds connect_timeout{0};  // TCP connect and TLS handshake together
  // From the moment the request (body included) has been sent until the final answer's status
  // line is in; for a request without a body, from the start of the transfer.
  std::chrono::milliseconds response_header_timeout{0};
  // How long "Expect: 100-continue" waits for the interim answer before the body goes anyway.
  std::chrono::milliseconds expect_continue_timeout{0};
  // An idle connection older than this is not reused.
  std::chrono::seconds max_idle{0};
  // Bytes libcurl reads from the socket, and hands to the body source, at a time.
  long receive_buffer_size = 0;
  long upload_buffer_size = 0;
  // Fails the transfer when not one byte moved either way for this long (a silent peer).
  std::chrono::seconds low_speed_time{0};
};

// One request on its way: a libcurl easy handle set up from an HttpRequest, and the answer
// gathered from libcurl's callbacks.
//
// Used by one thread at a time: the one that prepares it, then the one that drives it (Run, or an
// event loop that adds easy() to its own multi handle and calls Finish). Neither copyable nor
// movable: libcurl keeps its address for the callbacks. `request` and `ca_bundle` must outlive it
// (the body is sent from `request` in place). Errors carry the bare reason; the caller says which
// request they are about.
class Transfer {
 public:
  Transfer(const HttpRequest& request, const CaBundle& ca_bundle);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Builds the handle. Fails for a URL, method or header that cannot be sent. With a pool, the
  // transfer shares its TLS sessions and DNS answers.
  base::Status Prepare(const CurlHandlePool* pool, const TransferOptions& options);

  // Sends the request on `multi` and reads the whole answer. Returns ctx.Err() as soon as `ctx`
  // is done: a cancel wakes the wait on the sockets, the unfinished transfer is taken off
  // `multi` and its connection closed.
  base::Result<HttpResponse> Run(const base::Context& ctx, CURLM* multi);

  // For a driver of its own: the prepared handle, and the answer once libcurl has reported the
  // transfer done with `result` (CURLMSG_DONE).
  CURL* easy() const { return easy_.get(); }
  base::Result<HttpResponse> Finish(CURLcode result);

  // Makes the transfer's next callback (body data in either direction, or progress) end it, so
  // that a cancel takes effect within one callback even while data flows without pause; Finish
  // then fails with "aborted". Safe to call from any thread, also while another drives it.
  void Abort() { aborted_.store(true, std::memory_order_relaxed); }

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode onSslContext(CURL* easy, void* ssl_ctx, void* self);
  static std::size_t onRead(char* data, std::size_t size, std::size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);
  static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow);

  base::Status checkRequest() const;
  CurlSlist headerList() const;
  CURLcode setOptions(const CurlHandlePool* pool, const TransferOptions& options, bool loopback);
  CURLcode setMethodAndBody();
  CURLcode setBodySource();
  void addHeaderLine(std::string_view line);
  bool takeBody(std::string_view chunk);
  bool headerOverdue(curl_off_t ultotal, curl_off_t ulnow);

  const HttpRequest& request_;
  const CaBundle& ca_bundle_;
  CurlEasy easy_;
  CurlSlist header_list_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<base::Error> tls_setup_error_;  // set when the extra CA bundle could not be used
  std::string reason_;                          // of the latest status line
  HttpResponse response_;
  std::optional<base::Error> callback_error_;  // from the body source or sink
  std::uint64_t source_offset_ = 0;            // next byte of the body source to send
  bool final_status_seen_ = false;             // a status line >= 200 has arrived
  std::chrono::milliseconds header_timeout_{0};
  std::optional<std::chrono::steady_clock::time_point> sent_at_;  // request and body out
  std::atomic<bool> aborted_ = false;
};

}  // namespace net
