#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "base/json_record.h"
#include "net/http_client.h"

namespace api {

// Marks "no request body" and "no answer wanted" in Request.
struct None {};
inline constexpr None kNone{};

struct HealthStatus;
struct PaymentStatusResponse;

// The one client of the hosted service (JSON over HTTPS with a bearer token).
//
// Thread-safe: the base URL and the HTTP client never change, and every request reads the token
// exactly once, so SetAuthToken may run while other threads send. Requests carry no deadline and
// are never retried or cached; a service error status reaches the caller as an error whose
// http_status() is the status code.
class Client {
 public:
  Client(std::string base_url, std::shared_ptr<const net::HttpClient> http);

  // Replaces the bearer token; empty signs the client out.
  void SetAuthToken(std::string token);
  const std::string& GetBaseURL() const { return base_url_; }

  // The whole exchange: URL = base URL + path (joined as they stand), the body encoded as JSON,
  // JSON headers and the token, diagnostic lines, status sorting, and the answer decoded into
  // `result` when it is a record and the answer has a body. `body` or `result` may be kNone.
  template <class Body, class Out>
  base::Status Request(std::string_view method, std::string_view path, const Body& body,
                       Out& result) const;
  template <class Out>
  base::Status Get(std::string_view path, Out& result) const {
    return Request("GET", path, kNone, result);
  }
  template <class Body, class Out>
  base::Status Post(std::string_view path, const Body& body, Out& result) const {
    return Request("POST", path, body, result);
  }

  base::Result<HealthStatus> CheckHealth() const;
  // Not through Request: its own headers, no diagnostic lines, only 200 is success.
  base::Result<PaymentStatusResponse> GetPaymentStatus(std::string_view session_id) const;

 private:
  using Decoder = std::function<base::Status(std::string_view)>;
  base::Status send(std::string_view method, std::string_view path, std::optional<std::string> body,
                    const Decoder& decode) const;
  std::string token() const;

  const std::string base_url_;
  const std::shared_ptr<const net::HttpClient> http_;
  mutable std::mutex token_mu_;
  std::string auth_token_;  // guarded by token_mu_
};

template <class Body, class Out>
base::Status Client::Request(std::string_view method, std::string_view path, const Body& body,
                             Out& result) const {
  // Encoding a record cannot fail (text that is not UTF-8 is mended, not refused), so there is
  // no marshaling error to report.
  std::optional<std::string> encoded;
  if constexpr (!std::is_same_v<std::remove_cvref_t<Body>, None>)
    encoded = base::EncodeJson(body);
  Decoder decode;
  if constexpr (!std::is_same_v<std::remove_cvref_t<Out>, None>) {
    decode = [&result](std::string_view text) { return base::DecodeJson(text, result); };
  }
  return send(method, path, std::move(encoded), decode);
}

}  // namespace api
