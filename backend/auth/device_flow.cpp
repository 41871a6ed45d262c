/*
 * Performs the first step of the sign-in: one form POST, whose JSON answer becomes a
 * DeviceFlowResponse. The full overload does the work, and the short one supplies the current
 * identity and the default client. The caller passes the resulting DeviceCode on to PollToken.
 */
#include "auth/device_flow.h"

#include <fmt/format.h>

#include "auth/form.h"
#include "auth/provider_request.h"
#include "auth/redact.h"
#include "base/json_record.h"
#include "base/log.h"
#include "net/default_client.h"

namespace auth {

base::Result<DeviceFlowResponse> StartDeviceFlow(const Identity& identity,
                                                 const net::HttpClient& http,
                                                 const base::Context& stop) {
  // Both settings are checked before anything is built, since an empty domain would leave the URL
  // without a host.
  if (identity.Domain.empty())
    return base::Fail("auth domain is not configured");
  if (identity.ClientID.empty())
    return base::Fail("auth client ID is not configured");

  const std::string form =
      EncodeForm({{"client_id", identity.ClientID}, {"scope", "openid profile email"}});
  const net::HttpRequest request = FormRequest(identity.Domain, "/oauth/device/code", form);
  base::Log("Data: {}", form);
  base::Log("Domain: {}", identity.Domain);
  base::Log("Client ID: {}", identity.ClientID);
  base::Log("Making request to: {}", request.url);

  auto response = http.Do(stop, request);
  if (!response) {
    base::Log("Error making request: {}", response.error().message());
    return base::Fail(base::Wrap("network error", response.error()));
  }
  // Redacted once, then used for both the log line and the error text, so neither shows the device
  // code.
  const std::string shown = RedactSecrets(response->body);
  base::Log("Response status: {}", response->status_text);
  base::Log("Response body: {}", shown);

  if (response->status != 200) {
    return base::Fail(
        fmt::format("error from Auth0 device code endpoint: {} - {}", response->status, shown));
  }
  DeviceFlowResponse flow;
  // Decodes the raw body, not `shown`, where the device code has already been replaced.
  if (auto decoded = base::DecodeJson(response->body, flow); !decoded) {
    base::Log("Error parsing response: {}", decoded.error().message());
    return base::Fail(base::Wrap("error parsing Auth0 response", decoded.error()));
  }
  base::Log("Successfully got device code. User code: {}", flow.UserCode);
  return flow;
}

base::Result<DeviceFlowResponse> StartDeviceFlow(const base::Context& stop) {
  return StartDeviceFlow(CurrentIdentity(), net::DefaultClient(), stop);
}

}  // namespace auth
