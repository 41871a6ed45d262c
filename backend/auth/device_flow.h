#pragma once

#include <cstdint>
#include <string>

#include "auth/identity.h"
#include "base/context.h"
#include "base/error.h"
#include "base/record.h"
#include "net/http_client.h"

namespace auth {

// The identity provider's answer to a device-code request.
struct DeviceFlowResponse {
  std::string DeviceCode;               // sent back when polling; never logged
  std::string UserCode;                 // shown to the user to compare
  std::string VerificationURI;          // not used
  std::string VerificationURIComplete;  // opened in the browser, the user code filled in
  std::int64_t ExpiresIn = 0;           // not used: the poll has its own time limit
  std::int64_t Interval = 0;            // not used: the poll has its own interval
};

// Asks the provider of `identity` for a device code and a user code, through `http`. Fails
// without sending when the domain or the client ID is empty. The request has no time limit;
// only `stop` (the application ending) cuts it short. Writes diagnostic lines; none of them
// carries the device code or a token.
base::Result<DeviceFlowResponse> StartDeviceFlow(const Identity& identity,
                                                 const net::HttpClient& http,
                                                 const base::Context& stop = base::Context());

// The same with CurrentIdentity() and the process's default HTTP client.
base::Result<DeviceFlowResponse> StartDeviceFlow(const base::Context& stop = base::Context());

}  // namespace auth

template <>
struct base::Record<auth::DeviceFlowResponse> {
  static constexpr std::string_view kName = "DeviceFlowResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("DeviceCode", "device_code", &auth::DeviceFlowResponse::DeviceCode),
      base::Field("UserCode", "user_code", &auth::DeviceFlowResponse::UserCode),
      base::Field("VerificationURI", "verification_uri",
                  &auth::DeviceFlowResponse::VerificationURI),
      base::Field("VerificationURIComplete", "verification_uri_complete",
                  &auth::DeviceFlowResponse::VerificationURIComplete),
      base::Field("ExpiresIn", "expires_in", &auth::DeviceFlowResponse::ExpiresIn),
      base::Field("Interval", "interval", &auth::DeviceFlowResponse::Interval));
};
