/*
 * Signs a test user in without a browser by playing both sides of the OAuth device flow over one
 * HTTPS client. SignIn asks for a device code, approves the matching user code through the admin
 * route, then exchanges the device code for an access token. Settings are looked up in the
 * referenced devstack at each request, so it must have started before this object is built and
 * must outlive it.
 */
#include "support/devstack_idp.h"

#include <nlohmann/json.hpp>

#include "net/escape.h"
#include "support/scoped_env.h"

namespace support {

DevstackIdp::DevstackIdp(const Devstack& devstack) : devstack_(devstack) {
  ScopedEnv env;
  env.Set(std::string(net::kExtraCaBundleEnv), devstack.Get("TARNWICK_CA_BUNDLE"));
  // The client has to be built while env is in scope, because it picks up the extra CA bundle from
  // the environment during construction.
  http_ = std::make_unique<net::HttpClient>();
}

std::string DevstackIdp::ClientIdForm() const {
  return "client_id=" + net::QueryEscape(devstack_.Get("AUTH0_CLIENT_ID"));
}

std::string DevstackIdp::TokenGrant(const std::string& device_code) const {
  return "grant_type=" + net::QueryEscape("urn:ietf:params:oauth:grant-type:device_code") +
         "&device_code=" + net::QueryEscape(device_code) + "&" + ClientIdForm();
}

base::Result<net::HttpResponse> DevstackIdp::PostForm(const std::string& path,
                                                      const std::string& form) const {
  net::HttpRequest request{"POST",
                           "https://" + devstack_.Get("AUTH0_DOMAIN") + path,
                           {{"Content-Type", "application/x-www-form-urlencoded"}},
                           form};
  return http_->Do(base::Context(), request);
}

base::Result<net::HttpResponse> DevstackIdp::Approve(const std::string& user_code,
                                                     const std::string& email) const {
  net::HttpRequest request{"POST",
                           "https://" + devstack_.Get("AUTH0_DOMAIN") + "/admin/device/approve",
                           {{"Content-Type", "application/json"},
                            {"X-Devstack-Admin", devstack_.Get("DEVSTACK_ADMIN_SECRET")}},
                           nlohmann::json{{"user_code", user_code}, {"email", email}}.dump()};
  return http_->Do(base::Context(), request);
}

base::Result<std::string> DevstackIdp::SignIn(const std::string& email) const {
  auto code = PostForm("/oauth/device/code", ClientIdForm() + "&scope=openid");
  if (!code)
    return base::Fail(code.error());
  if (code->status != 200)
    return base::Fail("device code refused: " + code->body);
  // parse and at throw on malformed JSON or a missing field, so such an answer leaves SignIn as an
  // exception, not as a failed Result.
  const auto device = nlohmann::json::parse(code->body);

  auto approved = Approve(device.at("user_code").get<std::string>(), email);
  if (!approved)
    return base::Fail(approved.error());
  // Any status below 300 passes, a 204 for example, while the other two steps accept only 200.
  if (approved->status >= 300)
    return base::Fail("approval refused: " + approved->body);

  // The first poll comes after the approval, so no interval needs to pass.
  auto tokens = PostForm("/oauth/token", TokenGrant(device.at("device_code").get<std::string>()));
  if (!tokens)
    return base::Fail(tokens.error());
  if (tokens->status != 200)
    return base::Fail("token exchange refused: " + tokens->body);
  return nlohmann::json::parse(tokens->body).at("access_token").get<std::string>();
}

}  // namespace support
