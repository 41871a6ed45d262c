#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "net/http_client.h"
#include "support/devstack.h"

namespace support {

// The devstack's identity provider as tests reach it: over HTTPS, trusting the CA the devstack
// wrote. Not thread-safe while being built (it reads the environment); Do is thread-safe.
class DevstackIdp {
 public:
  explicit DevstackIdp(const Devstack& devstack);

  // POST of an url-encoded form to the identity provider ("/oauth/device/code", ...).
  base::Result<net::HttpResponse> PostForm(const std::string& path, const std::string& form) const;
  // Approves a pending device code for `email` through the admin route.
  base::Result<net::HttpResponse> Approve(const std::string& user_code,
                                          const std::string& email) const;
  // The whole device flow for `email`: a code, its approval, the token exchange. Returns the
  // access token.
  base::Result<std::string> SignIn(const std::string& email) const;

  // The form body of the token exchange for a device code.
  std::string TokenGrant(const std::string& device_code) const;
  std::string ClientIdForm() const;

 private:
  const Devstack& devstack_;
  std::unique_ptr<net::HttpClient> http_;
};

}  // namespace support
