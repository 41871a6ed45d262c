#include "net/transfer.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>

#include "base/text.h"
#include "net/headers.h"
#include "net/proxy_settings.h"
#include "net/status_text.h"
#include "net/url.h"

namespace net {
namespace {

// Upper bound for one wait on the sockets: libcurl wakes earlier for its own timers, and a cancel
// wakes it through curl_multi_wakeup; a second is how often the response header time-out is
// checked while everything is quiet.
constexpr int kMaxPollMs = 1'000;

constexpr long kMaxRedirects = 10;

// RFC 9110 token: what a method and a header name may consist of.
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The reason phrase of a status line such as "HTTP/1.1 404 Not Found"; empty when there is none.
std::string_view reasonPhrase(std::string_view status_line) {
  const auto code = status_line.find(' ');
  if (code == std::string_view::npos)
    return {};
  const auto reason = status_line.find(' ', code + 1);
  if (reason == std::string_view::npos)
    return {};
  return trimBlanks(status_line.substr(reason + 1));
}

}  // namespace

Transfer::Transfer(const HttpRequest& request, const CaBundle& ca_bundle)
    : request_(request), ca_bundle_(ca_bundle) {}

base::Status Transfer::checkRequest() const {
  if (!isToken(request_.method)) {
    return base::Fail(fmt::format("invalid method \"{}\"", request_.method));
  }
  for (const Header& header : request_.headers) {
    // A line break in a header would let the caller's data start a header or request of its own.
    if (!isToken(header.name) ||
        header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return base::Fail(fmt::format("invalid header field \"{}\"", header.name));
    }
  }
  return {};
}

CurlSlist Transfer::headerList() const {
  CurlSlist list;
  const auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
      return false;
    if (!list)
      list.reset(grown);  // later appends return the same head
    return true;
  };
  for (const Header& header : request_.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line))
      return nullptr;
  }
  // libcurl adds these on its own unless told not to ("Name:" removes one). The request says
  // what it wants; "Expect: 100-continue" would also cost a round trip per body.
  for (const std::string_view name : {"Expect", "Accept", "Content-Type"}) {
    if (FindHeader(request_.headers, name) == nullptr && !append(fmt::format("{}:", name))) {
      return nullptr;
    }
  }
  return list;
}

base::Status Transfer::Prepare(const CurlHandlePool* pool, const TransferOptions& options) {
  auto host = HttpUrlHost(request_.url);
  if (!host)
    return base::Fail(host.error());
  if (auto checked = checkRequest(); !checked)
    return checked;
  easy_.reset(curl_easy_init());
  header_list_ = headerList();
  if (!easy_ || !header_list_)
    return base::Fail("out of memory");
  if (const CURLcode code = setOptions(pool, options, IsLoopbackHost(*host)); code != CURLE_OK) {
    return base::Fail(fmt::format("cannot set up the request: {}", curl_easy_strerror(code)));
  }
  return {};
}

CURLcode Transfer::setOptions(const CurlHandlePool* pool, const TransferOptions& options,
                              bool loopback) {
  CURL* easy = easy_.get();
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK)
      code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // The path goes out as written: an object key may hold "." or ".." segments.
  set(CURLOPT_PATH_AS_IS, 1L);
  // Every encoding libcurl can decode; a sink gets the bytes as stored, so it asks for none.
  if (!request_.body_sink)
    set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_HTTPHEADER, header_list_.get());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_bundle_.configured()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
    set(CURLOPT_SSL_CTX_DATA, this);
  }
  // The proxy is always given, so libcurl never looks it up in the environment mid-transfer: the
  // settings read at start-up, or none (an empty proxy) for a loopback host.
  set(CURLOPT_PROXY, loopback ? "" : EnvironmentProxies().For(request_.url).c_str());
  set(CURLOPT_NOPROXY, EnvironmentProxies().no_proxy.c_str());
  if (options.timeout.count() > 0)
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.connect_timeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.low_speed_time.count() > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  }
  if (options.expect_continue_timeout.count() > 0)
    set(CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(options.expect_continue_timeout.count()));
  if (options.max_idle.count() > 0)
    set(CURLOPT_MAXAGE_CONN, static_cast<long>(options.max_idle.count()));
  if (options.receive_buffer_size > 0)
    set(CURLOPT_BUFFERSIZE, options.receive_buffer_size);
  if (options.upload_buffer_size > 0)
    set(CURLOPT_UPLOAD_BUFFERSIZE, options.upload_buffer_size);
  header_timeout_ = options.response_header_timeout;
  if (header_timeout_.count() > 0) {
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
  }
  set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  set(CURLOPT_WRITEDATA, this);
  if (code == CURLE_OK)
    code = setMethodAndBody();
  if (code == CURLE_OK && pool != nullptr)
    pool->Share(easy);
  return code;
}

CURLcode Transfer::setMethodAndBody() {
  CURL* easy = easy_.get();
  const std::string& method = request_.method;
  if (method == "HEAD")
    return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  // Plain POST stays libcurl's own, so that a 301/302/303 turns it into a GET.
  if (method != "POST") {
    if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        code != CURLE_OK) {
      return code;
    }
  }
  if (request_.body_source)
    return setBodySource();
  const bool sends_body =
      request_.body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
  if (!sends_body)
    return CURLE_OK;
  const std::string_view body = request_.body ? std::string_view(*request_.body) : "";
  if (const CURLcode code =
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      code != CURLE_OK) {
    return code;
  }
  return curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
}

CURLcode Transfer::setBodySource() {
  CURL* easy = easy_.get();
  const auto size = static_cast<curl_off_t>(request_.body_source->size);
  CURLcode code = curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
  if (code == CURLE_OK)
    code = curl_easy_setopt(easy, CURLOPT_READDATA, this);
  if (code == CURLE_OK)
    code = curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
  if (code == CURLE_OK)
    code = curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
  // POST keeps libcurl's own handling (see setMethodAndBody); any other method is an upload
  // under its own name, set above.
  if (code == CURLE_OK && request_.method == "POST") {
    code = curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (code == CURLE_OK)
      code = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    return code;
  }
  if (code == CURLE_OK)
    code = curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  if (code == CURLE_OK)
    code = curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, size);
  return code;
}

std::size_t Transfer::onRead(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  if (transfer->aborted_.load(std::memory_order_relaxed))
    return CURL_READFUNC_ABORT;
  const HttpRequest::BodySource& source = *transfer->request_.body_source;
  const std::uint64_t left = source.size - transfer->source_offset_;
  if (left == 0)
    return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  auto got = source.read_at(transfer->source_offset_, std::span<char>(data, want));
  if (!got || *got == 0 || *got > want) {
    transfer->callback_error_ =
        got ? base::Error(fmt::format("request body ended at byte {} of {}",
                                      transfer->source_offset_, source.size))
            : got.error();
    return CURL_READFUNC_ABORT;
  }
  transfer->source_offset_ += *got;
  return *got;
}

int Transfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(self);
  // libcurl rewinds to send the body again (a redirect); it only ever seeks from the start.
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<std::uint64_t>(offset) > transfer->request_.body_source->size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  transfer->source_offset_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->aborted_.load(std::memory_order_relaxed) ||
                 transfer->headerOverdue(ultotal, ulnow)
             ? 1
             : 0;
}

bool Transfer::headerOverdue(curl_off_t ultotal, curl_off_t ulnow) {
  if (final_status_seen_)
    return false;
  const auto now = std::chrono::steady_clock::now();
  if (!sent_at_ && ulnow >= ultotal)
    sent_at_ = now;
  if (!sent_at_ || now - *sent_at_ < header_timeout_)
    return false;
  callback_error_ = base::Error(fmt::format("timeout awaiting response headers after {}",
                                            base::FormatDuration(header_timeout_)));
  return true;
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->addHeaderLine(std::string_view(data, size * count));
  return size * count;
}

void Transfer::addHeaderLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx, a redirect hop or the final one): only the last
    // one's status and headers count.
    response_.headers.clear();
    response_.body.clear();
    reason_ = reasonPhrase(line);
    const auto code = line.find(' ');
    if (code != std::string_view::npos && line.substr(code + 1, 1) != "1")
      final_status_seen_ = true;
    return;
  }
  if (line.empty())
    return;
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous header's value.
    if (!response_.headers.empty()) {
      std::string& value = response_.headers.back().value;
      value += ' ';
      value += trimBlanks(line);
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos)
    return;
  response_.headers.push_back(Header{std::string(trimBlanks(line.substr(0, colon))),
                                     std::string(trimBlanks(line.substr(colon + 1)))});
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  // Anything but the count taken makes libcurl end the transfer with a write error.
  return static_cast<Transfer*>(self)->takeBody(std::string_view(data, size * count)) ? size * count
                                                                                      : 0;
}

bool Transfer::takeBody(std::string_view chunk) {
  if (aborted_.load(std::memory_order_relaxed))
    return false;
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (!request_.body_sink || status < 200 || status > 299) {
    if (request_.max_body_bytes > 0 &&
        response_.body.size() + chunk.size() > request_.max_body_bytes) {
      callback_error_ = base::Error(
          fmt::format("the answer's body is larger than {} bytes", request_.max_body_bytes));
      return false;
    }
    response_.body.append(chunk);
    return true;
  }
  response_.status = static_cast<int>(status);
  if (auto taken = request_.body_sink(response_, chunk); !taken) {
    callback_error_ = taken.error();
    return false;
  }
  return true;
}

CURLcode Transfer::onSslContext(CURL*, void* ssl_ctx, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  auto added = transfer->ca_bundle_.AddTo(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx)));
  if (added)
    return CURLE_OK;
  transfer->tls_setup_error_ = added.error();
  return CURLE_SSL_CACERT_BADFILE;
}

base::Result<HttpResponse> Transfer::Run(const base::Context& ctx, CURLM* multi) {
  if (const CURLMcode code = curl_multi_add_handle(multi, easy_.get()); code != CURLM_OK) {
    return base::Fail(curl_multi_strerror(code));
  }
  // Taken off the multi handle on every way out; a transfer taken off unfinished has its
  // connection closed rather than kept for reuse.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, easy_.get()};
  // Destroyed before `detach`: once it is gone, no wake-up reaches `multi` any more.
  const base::Context::Registration wake = ctx.OnCancel([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    if (auto err = ctx.Err())
      return base::Fail(std::move(*err));
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code == CURLM_OK && running == 0)
      break;
    if (code == CURLM_OK)
      code = curl_multi_poll(multi, nullptr, 0, kMaxPollMs, nullptr);
    if (code != CURLM_OK)
      return base::Fail(curl_multi_strerror(code));
  }
  CURLcode result = CURLE_FAILED_INIT;  // stays so only if libcurl never reports the end
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
      result = message->data.result;
    }
  }
  return Finish(result);
}

base::Result<HttpResponse> Transfer::Finish(CURLcode result) {
  if (aborted_.load(std::memory_order_relaxed))
    return base::Fail("aborted");
  if (result != CURLE_OK) {
    if (tls_setup_error_)
      return base::Fail(*tls_setup_error_);
    if (callback_error_)
      return base::Fail(*callback_error_);
    return base::Fail(error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                               : std::string(curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  response_.status = static_cast<int>(status);
  std::string_view reason = reason_;
  if (reason.empty())
    reason = StandardReasonPhrase(response_.status);
  response_.status_text = reason.empty() ? fmt::format("{}", response_.status)
                                         : fmt::format("{} {}", response_.status, reason);
  return std::move(response_);
}

}  // namespace net
