// The program's transport and service client against the local stand-ins of its outside parties.
#include "support/devstack.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "api/health.h"
#include "net/escape.h"
#include "net/http_client.h"
#include "support/scoped_env.h"

namespace {

class DevstackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    devstack_ = new support::Devstack();
    started_ = devstack_->Start();
  }
  static void TearDownTestSuite() {
    delete devstack_;
    devstack_ = nullptr;
  }
  void SetUp() override {
    if (!started_)
      GTEST_FAIL() << "the devstack did not start";
  }

  // A POST of a form to the identity provider, over HTTPS trusting only what the settings name.
  static base::Result<net::HttpResponse> postForm(const net::HttpClient& http,
                                                  const std::string& path,
                                                  const std::string& form) {
    net::HttpRequest request{"POST",
                             "https://" + devstack_->Get("AUTH0_DOMAIN") + path,
                             {{"Content-Type", "application/x-www-form-urlencoded"}},
                             form};
    return http.Do(base::Context(), request);
  }

  static support::Devstack* devstack_;
  static bool started_;
};

support::Devstack* DevstackTest::devstack_ = nullptr;
bool DevstackTest::started_ = false;

TEST_F(DevstackTest, TheServiceAnswersTheHealthCheck) {
  api::Client client(devstack_->Get("API_BASE_URL"), std::make_shared<net::HttpClient>());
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
    auto refused = postForm(untrusting, "/oauth/device/code", "client_id=x");
    ASSERT_FALSE(refused.has_value());
  }
  // ...and with it the whole device flow goes through.
  support::ScopedEnv env;
  env.Set(std::string(net::kExtraCaBundleEnv), devstack_->Get("TARNWICK_CA_BUNDLE"));
  net::HttpClient http;
  const std::string client_id = net::QueryEscape(devstack_->Get("AUTH0_CLIENT_ID"));
  auto code = postForm(http, "/oauth/device/code", "client_id=" + client_id + "&scope=openid");
  ASSERT_TRUE(code.has_value()) << code.error().message();
  ASSERT_EQ(code->status, 200) << code->body;
  const auto device = nlohmann::json::parse(code->body);

  const std::string grant =
      "grant_type=" + net::QueryEscape("urn:ietf:params:oauth:grant-type:device_code") +
      "&device_code=" + net::QueryEscape(device.at("device_code").get<std::string>()) +
      "&client_id=" + client_id;
  auto pending = postForm(http, "/oauth/token", grant);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->status, 403);
  EXPECT_EQ(nlohmann::json::parse(pending->body).at("error"), "authorization_pending");

  net::HttpRequest approve{
      "POST",
      "https://" + devstack_->Get("AUTH0_DOMAIN") + "/admin/device/approve",
      {{"Content-Type", "application/json"},
       {"X-Devstack-Admin", devstack_->Get("DEVSTACK_ADMIN_SECRET")}},
      nlohmann::json{{"user_code", device.at("user_code")}, {"email", "tester@tarnwick.test"}}
          .dump()};
  auto approved = http.Do(base::Context(), approve);
  ASSERT_TRUE(approved.has_value()) << approved.error().message();
  ASSERT_LT(approved->status, 300) << approved->body;

  // The interval asks for a pause between polls; the provider says slow_down otherwise.
  base::Context().Sleep(std::chrono::seconds(device.value("interval", 5)));
  auto tokens = postForm(http, "/oauth/token", grant);
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->status, 200) << tokens->body;
  const std::string access_token = nlohmann::json::parse(tokens->body).at("access_token");

  api::Client client(devstack_->Get("API_BASE_URL"), std::make_shared<net::HttpClient>());
  client.SetAuthToken(access_token);
  nlohmann::json profile;
  auto got = client.Get("/user/profile", profile);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(profile.dump().find("tester@tarnwick.test"), std::string::npos) << profile.dump();
}

}  // namespace
