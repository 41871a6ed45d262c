/*
 * Carries out one HTTP request per call of Do: it checks the context, leases a multi handle,
 * prepares a Transfer and runs it on that handle. Each failure on the way goes through one lambda
 * that puts the method and quoted URL in front.
 */
#include "net/http_client.h"

#include <fmt/format.h>

#include "base/text.h"
#include "net/ca_bundle.h"
#include "net/curl_handle_pool.h"
#include "net/proxy_settings.h"
#include "net/transfer.h"

namespace net {

// State shared by concurrent calls of Do: the options and bundle are const and need no lock, and
// the pool does its own locking.
struct HttpClient::Impl {
  explicit Impl(HttpClientOptions client_options) : options(client_options) {}
  const HttpClientOptions options;
  const CaBundle ca_bundle = CaBundle::FromEnvironment();
  CurlHandlePool pool;
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(options)) {
  EnvironmentProxies();  // read now, at start-up, rather than by the first transfer
}

// Defined here because destroying the unique_ptr needs the complete Impl.
HttpClient::~HttpClient() = default;

base::Result<HttpResponse> HttpClient::Do(const base::Context& ctx,
                                          const HttpRequest& request) const {
  const auto failed = [&request](base::Error err) {
    return base::Fail(
        base::Wrap(fmt::format("{} {}", request.method, base::Quote(request.url)), err));
  };
  if (auto err = ctx.Err())
    return failed(std::move(*err));
  // Leased first so that it goes back to the pool only after the transfer is gone.
  auto lease = impl_->pool.Acquire();
  if (!lease)
    return failed(lease.error());
  Transfer transfer(request, impl_->ca_bundle);
  // The whole-request limit comes from the client, the other two from the request.
  if (auto prepared =
          transfer.Prepare(&impl_->pool, TransferOptions{.timeout = impl_->options.timeout,
                                                         .connect_timeout = request.connect_timeout,
                                                         .low_speed_time = request.low_speed_time});
      !prepared) {
    return failed(prepared.error());
  }
  auto response = transfer.Run(ctx, lease->multi());
  if (!response)
    return failed(response.error());
  return response;
}

}  // namespace net
