// Signing in to the application through the devstack's identity provider, and using the token
// with the devstack's service.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.h"
#include "config/config.h"
#include "net/default_client.h"
#include "shell/recording_shell.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The approval takes one poll interval (5 s) to be seen; this leaves room for a slow machine.
constexpr auto kEventWait = 30s;

// The environment is set once for the whole suite, while each test gets its own application,
// recording shell and identity provider helper. A test starts DeviceLogin, settles the code
// through idp_ or deny, and then reads the outcome from the events that the application's
// background poll leaves in shell_.
class SignInTest : public support::DevstackSuite {
 protected:
  static void SetUpTestSuite() {
    // Comes first because devstack() is read just below; the teardown undoes the two steps in
    // reverse order.
    DevstackSuite::SetUpTestSuite();
    // Before the process's default HTTP client is first used: it reads the extra CA then.
    env_ = new support::ScopedEnv();
    env_->Set(std::string(net::kExtraCaBundleEnv), devstack().Get("TARNWICK_CA_BUNDLE"))
        .Set("AUTH0_DOMAIN", devstack().Get("AUTH0_DOMAIN"))
        .Set("AUTH0_CLIENT_ID", devstack().Get("AUTH0_CLIENT_ID"));
  }
  static void TearDownTestSuite() {
    delete env_;
    DevstackSuite::TearDownTestSuite();
  }

  void SetUp() override {
    DevstackSuite::SetUp();
    // A failure here leaves SetUp before app_ is built, and the test body is then not run.
    ASSERT_TRUE(config::Captured().Domain.empty() && config::Captured().ClientID.empty())
        << "run these tests without AUTH0_DOMAIN and AUTH0_CLIENT_ID in the environment";
    // Built before any poll runs: it changes the environment for a moment.
    idp_ = std::make_unique<support::DevstackIdp>(devstack());
    auto client = std::make_shared<api::Client>(devstack().Get("API_BASE_URL"),
                                                std::make_shared<net::HttpClient>());
    app_ = std::make_unique<app::App>(client, nullptr, "dev");
    app_->startup(&shell_);
  }

  void TearDown() override {
    // gtest runs TearDown even after SetUp failed, when app_ may still be null. It is null too
    // after a test that ended the application itself.
    if (app_)
      app_->shutdown(&shell_);
  }

  // Waits for the first event of the sign-in and returns it.
  shell::RecordingShell::Event awaitEvent() {
    // EXPECT, as the function returns a value. On a timeout an empty Event is returned, so the
    // caller's comparison of the name fails instead of front() being called on an empty list.
    EXPECT_TRUE(support::WaitUntil([&] { return !shell_.Events().empty(); }, kEventWait));
    const auto events = shell_.Events();
    return events.empty() ? shell::RecordingShell::Event{} : events.front();
  }

  // Refuses a pending sign-in by its user code, in the place of a person pressing "Deny".
  base::Result<net::HttpResponse> deny(const std::string& user_code) const {
    net::HttpRequest request;
    request.method = "POST";
    request.url = "https://" + devstack().Get("AUTH0_DOMAIN") + "/admin/device/deny";
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Devstack-Admin", devstack().Get("DEVSTACK_ADMIN_SECRET")}};
    request.body = nlohmann::json{{"user_code", user_code}}.dump();
    // Uses the process's default client, for which the suite set the extra CA bundle, since the
    // address is https.
    return net::DefaultClient().Do(base::Context(), request);
  }

  static support::ScopedEnv* env_;
  std::unique_ptr<support::DevstackIdp> idp_;
  // Declared before app_ and so destroyed after it: the application is given a pointer to this
  // shell.
  shell::RecordingShell shell_;
  std::unique_ptr<app::App> app_;
};

// A static data member that is not inline needs this one definition outside the class.
support::ScopedEnv* SignInTest::env_ = nullptr;

TEST_F(SignInTest, ApprovalSignsInAndTheProfileComesFromTheService) {
  auto code = app_->DeviceLogin();
  ASSERT_TRUE(code.has_value()) << code.error().message();
  // No wait is needed: the page has been opened by the time DeviceLogin returns.
  ASSERT_EQ(shell_.OpenedURLs().size(), 1u);
  EXPECT_NE(shell_.OpenedURLs()[0].find(*code), std::string::npos) << shell_.OpenedURLs()[0];

  auto approved = idp_->Approve(*code, "signin@tarnwick.test");
  ASSERT_TRUE(approved.has_value()) << approved.error().message();
  ASSERT_LT(approved->status, 300) << approved->body;

  // Approve only tells the identity provider; the application learns of it at its next poll.
  const auto event = awaitEvent();
  EXPECT_EQ(event.name, "auth:success");
  EXPECT_EQ(event.payload, true);
  EXPECT_TRUE(app_->IsLoggedIn());
  auto profile = app_->GetUserProfile();
  ASSERT_TRUE(profile.has_value()) << profile.error().message();
  EXPECT_EQ(profile->Email, "signin@tarnwick.test");
  EXPECT_FALSE(profile->ID.empty());

  app_->Logout();
  EXPECT_FALSE(app_->IsLoggedIn());
  EXPECT_EQ(app_->GetUserProfile().error().message(), "not logged in");
  const auto events = shell_.Events();
  // The shell keeps all events in order, so the logout is second, after auth:success. It is read
  // without waiting, as it is recorded before Logout returns.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "auth:logout");
  EXPECT_EQ(events[1].payload, true);
}

TEST_F(SignInTest, DenialFailsTheSignIn) {
  auto code = app_->DeviceLogin();
  ASSERT_TRUE(code.has_value()) << code.error().message();
  auto denied = deny(*code);
  ASSERT_TRUE(denied.has_value()) << denied.error().message();
  ASSERT_LT(denied->status, 300) << denied->body;

  const auto event = awaitEvent();
  EXPECT_EQ(event.name, "auth:failed");
  // On failure the payload is the error text, where success carries `true`; get<std::string>
  // throws if it is of another type. The description after the dash is left open.
  EXPECT_TRUE(event.payload.get<std::string>().starts_with("auth0 token error: access_denied - "))
      << event.payload;
  EXPECT_FALSE(app_->IsLoggedIn());
}

TEST_F(SignInTest, TwoSignInsOpenTwoPagesAndEndWithTheApplication) {
  auto first = app_->DeviceLogin();
  auto second = app_->DeviceLogin();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // A second sign-in gets a code of its own and does not reuse the one still pending.
  EXPECT_NE(*first, *second);
  const auto urls = shell_.OpenedURLs();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0].find(*first), std::string::npos) << urls[0];
  EXPECT_NE(urls[1].find(*second), std::string::npos) << urls[1];

  // Both polls wait on approvals that never come; ending the application ends them at once.
  const auto begin = std::chrono::steady_clock::now();
  app_->shutdown(&shell_);
  // Destroying the application is part of the time measured, and the null pointer keeps TearDown
  // from shutting it down again.
  app_.reset();
  // Three seconds is less than the poll interval of five, so a shutdown that sat out a full
  // interval would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  // Checked once the application is gone, so no late event can follow: sign-ins cut short report
  // neither success nor failure.
  EXPECT_TRUE(shell_.Events().empty());
}

}  // namespace
