// The program's transport and service client against the local stand-ins of its outside parties.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/health.h"
#include "net/http_client.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"
#include "support/scoped_env.h"

namespace {

using DevstackTest = support::DevstackSuite;

TEST_F(DevstackTest, TheServiceAnswersTheHealthCheck) {
  api::Client client(devstack().Get("API_BASE_URL"), std::make_shared<net::HttpClient>());
  auto health = client.CheckHealth();
  ASSERT_TRUE(health.has_value()) << health.error().message();
  EXPECT_EQ(health->Status, "ok");

  // Everything else wants a token.
  auto profile = client.Get("/user/profile", api::kNone);
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error().http_status(), 401);
}

TEST_F(DevstackTest, DeviceSignInOverTlsTrustingTheDevstackCertificate) {
  // Without the extra CA the identity provider's certificate is refused...
  {
    support::ScopedEnv env;
    env.Unset(std::string(net::kExtraCaBundleEnv));
    net::HttpClient untrusting;
    net::HttpRequest request{
        "POST", "https://" + devstack().Get("AUTH0_DOMAIN") + "/oauth/device/code", {}, "x"};
    ASSERT_FALSE(untrusting.Do(base::Context(), request).has_value());
  }
  // ...and with it the whole device flow goes through.
  support::DevstackIdp idp(devstack());
  auto code = idp.PostForm("/oauth/device/code", idp.ClientIdForm() + "&scope=openid");
  ASSERT_TRUE(code.has_value()) << code.error().message();
  ASSERT_EQ(code->status, 200) << code->body;
  const auto device = nlohmann::json::parse(code->body);
  const std::string grant = idp.TokenGrant(device.at("device_code"));

  auto pending = idp.PostForm("/oauth/token", grant);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->status, 403);
  EXPECT_EQ(nlohmann::json::parse(pending->body).at("error"), "authorization_pending");

  auto approved = idp.Approve(device.at("user_code"), "tester@tarnwick.test");
  ASSERT_TRUE(approved.has_value()) << approved.error().message();
  ASSERT_LT(approved->status, 300) << approved->body;

  // The interval asks for a pause between polls; the provider says slow_down otherwise.
  base::Context().Sleep(std::chrono::seconds(device.value("interval", 5)));
  auto tokens = idp.PostForm("/oauth/token", grant);
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->status, 200) << tokens->body;
  const std::string access_token = nlohmann::json::parse(tokens->body).at("access_token");

  api::Client client(devstack().Get("API_BASE_URL"), std::make_shared<net::HttpClient>());
  client.SetAuthToken(access_token);
  nlohmann::json profile;
  auto got = client.Get("/user/profile", profile);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(profile.dump().find("tester@tarnwick.test"), std::string::npos) << profile.dump();
}

}  // namespace
