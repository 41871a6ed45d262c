/*
 * Carries one request from method, path and encoded body to a decoded answer or an error. Sending
 * builds the URL and headers, hands the request to the exchange step, which applies the limits and
 * reports a refused token, and then sorts the answer by status before decoding it. The token, the
 * bound context and the expiry handler are the state that changes after construction; each is
 * copied out under one mutex, so the lock is never held during network traffic.
 */
#include "api/client.h"

#include "base/context.h"
#include "base/log.h"

namespace api {

Client::Client(std::string base_url, std::shared_ptr<const net::HttpClient> http,
               RequestLimits limits)
    : base_url_(std::move(base_url)), http_(std::move(http)), limits_(limits) {}

void Client::SetAuthToken(std::string token) {
  std::lock_guard lock(token_mu_);
  auth_token_ = std::move(token);
}

void Client::BindContext(base::Context ctx) {
  std::lock_guard lock(token_mu_);
  bound_ = std::move(ctx);
}

void Client::OnUnauthorized(UnauthorizedHandler handler) {
  std::lock_guard lock(token_mu_);
  on_unauthorized_ = std::move(handler);
}

std::string Client::token() const {
  std::lock_guard lock(token_mu_);
  return auth_token_;
}

base::Context Client::boundContext() const {
  std::lock_guard lock(token_mu_);
  return bound_;
}

base::Result<net::HttpResponse> Client::exchange(const base::Context& ctx,
                                                 net::HttpRequest& request,
                                                 const std::string& auth) const {
  request.connect_timeout = limits_.connect_timeout;
  request.low_speed_time = limits_.low_speed_time;
  // A child of the caller's token, so that releasing its timer below leaves the caller's alone.
  const base::Context bounded = limits_.total.count() > 0
                                    ? base::Context::WithTimeout(ctx, limits_.total)
                                    : base::Context::WithCancel(ctx);
  auto response = http_->Do(bounded, request);
  bounded.Cancel();
  // A 401 to a request sent without a token says nothing about expiry, so the handler is skipped.
  // It gets the token this request carried, even if SetAuthToken has replaced it meanwhile.
  if (response && response->status == 401 && !auth.empty()) {
    // Copied under the lock but called after its release: std::mutex is not recursive, so a
    // handler calling SetAuthToken would otherwise deadlock.
    UnauthorizedHandler handler;
    {
      std::lock_guard lock(token_mu_);
      handler = on_unauthorized_;
    }
    if (handler)
      handler(auth);
  }
  return response;
}

base::Status Client::send(const base::Context& ctx, std::string_view method, std::string_view path,
                          std::optional<std::string> body, const Decoder& decode) const {
  net::HttpRequest request;
  request.method = std::string(method);
  request.url = base_url_ + std::string(path);
  request.body = std::move(body);
  if (auto valid = net::CheckUrl(request.url); !valid) {
    return base::Fail(base::Wrap("error creating request", valid.error()));
  }

  const std::string auth = token();  // one read serves the header and the log line alike
  if (!auth.empty()) {
    request.headers.push_back({"Authorization", "Bearer " + auth});
  } else {
    base::Log("Warning: Making request to {} {} without authentication token", method, request.url);
  }
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Accept", "application/json"});
  base::Log("API Request: {} {} (Auth: {})", method, request.url, !auth.empty());

  auto response = exchange(ctx, request, auth);
  if (!response)
    return base::Fail(base::Wrap("error making request", response.error()));

  base::Log("API Response: {} {}", response->status, response->status_text);
  // Anything below 400 counts as success, so a 204 passes on to the decoding step.
  if (response->status >= 400) {
    base::Log("Error Response Body: {}", response->body);
    return base::Fail(base::Error(fmt::format("API error: {} ({}): {}", response->status_text,
                                              response->status, response->body),
                                  base::ErrorKind::kHttpStatus, response->status));
  }
  // With an empty body the result keeps what the caller put in it, which for call() is a
  // value-initialized record.
  if (decode && !response->body.empty()) {
    if (auto decoded = decode(response->body); !decoded) {
      return base::Fail(base::Wrap("error decoding response", decoded.error()));
    }
  }
  return {};
}

}  // namespace api
