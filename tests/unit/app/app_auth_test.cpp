// App's sign-in against a scripted identity provider (HTTPS on loopback) and a small service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "config/config.h"
#include "shell/recording_shell.h"
#include "support/http_server.h"
#include "support/scripted_idp.h"
#include "support/wait_until.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Answer = support::ScriptedIdp::Answer;

// Device-flow answer for a user who has not decided yet: the poll must carry on after it, although
// the status is 403. A script with two of these before a final answer therefore costs three token
// requests.
const Answer kPending{403, R"({"error":"authorization_pending"})"};

// Builds the provider's successful reply to a device-code request. The complete link carries the
// user code, and it is the link the tests expect to see opened. The tests set the pace of the
// polls through the SignInTiming given to start(), so the "interval" here is only part of a
// well-formed reply.
Answer deviceAnswer(const std::string& device_code, const std::string& user_code) {
  return {200, nlohmann::json{{"device_code", device_code},
                              {"user_code", user_code},
                              {"verification_uri", "https://id.example/activate"},
                              {"verification_uri_complete",
                               "https://id.example/activate?user_code=" + user_code},
                              {"expires_in", 900},
                              {"interval", 5}}
                   .dump()};
}

// Keeps the order in which the shell recorded the events, so one comparison checks the sequence
// and also that no further event was sent.
std::vector<std::string> eventNames(const shell::RecordingShell& shell) {
  std::vector<std::string> names;
  for (const auto& event : shell.Events())
    names.push_back(event.name);
  return names;
}

// Matches a part of a line, not the whole of it, so a secret embedded anywhere in a longer message
// is found too.
bool anyLineHas(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != line.npos; });
}

// The provider is shared by the whole program: the process's default HTTP client reads the
// extra CA once, when it is first used.
class AppAuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The provider comes first because its CA file and domain are what the environment is filled
    // with. Both must be in place before any test builds an HttpClient or an App, since the extra
    // CA is read once only.
    idp_ = new support::ScriptedIdp();
    env_ = new support::ScopedEnv();
    env_->Set(std::string(net::kExtraCaBundleEnv), idp_->ca_file())
        .Set("AUTH0_DOMAIN", idp_->domain())
        .Set("AUTH0_CLIENT_ID", "client-1");
  }
  static void TearDownTestSuite() {
    delete env_;
    delete idp_;
  }

  void SetUp() override {
    // The identity settings come from the environment only when none were captured at start.
    ASSERT_TRUE(config::Captured().Domain.empty() && config::Captured().ClientID.empty())
        << "run these tests without AUTH0_DOMAIN and AUTH0_CLIENT_ID in the environment";
    // The route is registered before Start(), and the client is built after it from the running
    // service's URL.
    service_.server().Get("/user/profile", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
      // The wait below gives the lock up while it blocks, so further requests can enter and be
      // recorded. With hold_until_ at 0 the condition holds at once; with 6, the first five
      // requests block and the sixth one's notify_all wakes them together.
      std::unique_lock lock(mu_);
      authorizations_.push_back(req.get_header_value("Authorization"));
      arrived_.notify_all();
      // Held until `hold_until_` requests are in, so that they fail together; a silent service
      // holds every request until the test ends.
      arrived_.wait_for(lock, 30s, [this] {
        return released_ || (!silent_ && static_cast<int>(authorizations_.size()) >= hold_until_);
      });
      // Read after the wait, so requests that were held answer with the status in force when they
      // are let go. The body is the same for each status.
      res.status = profile_status_;
      res.set_content(R"({"id":"u-1","name":"Ada","email":"ada@example.com","avatar_url":"a.png"})",
                      "application/json");
    });
    service_.Start();
    client_ = std::make_shared<api::Client>(service_.url(), std::make_shared<net::HttpClient>());
  }
  void TearDown() override {
    {
      // A handler still in its wait would otherwise stay there for up to 30 s while the fixture is
      // being taken down. The flag is set under the lock so that a handler about to wait cannot
      // miss it.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    arrived_.notify_all();
  }

  // An application whose user signed in with `device_code`, and whose page heard of it.
  App& signedIn(const std::string& device_code) {
    idp_->ScriptDeviceCodes({deviceAnswer(device_code, "GGGG-HHHH")});
    // For "dev-expire" this gives the token "id-dev-expire", a text distinctive enough to search
    // the log for afterwards.
    idp_->ScriptTokens(device_code, {{200, R"({"id_token":"id-)" + device_code + R"("})"}});
    App& app = start();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a reference.
    EXPECT_TRUE(app.DeviceLogin().has_value());
    EXPECT_TRUE(support::WaitUntil([&] { return app.IsLoggedIn(); }, 10s));
    return app;
  }

  // Builds an App and starts it on the recording shell. A second call in one test destroys the App
  // of the first, so references from earlier calls must not be used after it. The disk service is
  // null because no test here asks about disk space.
  App& start(SignInTiming timing = {.interval = 20ms, .deadline = 300s}) {
    app_ = std::make_unique<App>(client_, nullptr, "dev", cloud::CloudManagerOptions{}, timing);
    app_->startup(&shell_);
    return *app_;
  }

  // Token requests the provider got for `device_code`.
  static int tokenRequests(const std::string& device_code) {
    const auto sent = idp_->TokenRequests();
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const auto& request) {
      // The closing "&" keeps a code from matching a longer one that begins with it. The
      // provider's record spans the whole suite, so each test needs device codes of its own or the
      // counts would add up.
      return request.body.find("device_code=" + device_code + "&") != std::string::npos;
    }));
  }

  // Returns a copy taken under the lock, as the service's handler threads may be appending at the
  // same time.
  std::vector<std::string> authorizations() {
    std::lock_guard lock(mu_);
    return authorizations_;
  }

  static support::ScriptedIdp* idp_;
  static support::ScopedEnv* env_;
  // The service's handler reads and changes the fields from here to released_ while holding this
  // lock.
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> authorizations_;
  int profile_status_ = 200;
  // The number of recorded requests that must be in before any is answered; 0 answers each at
  // once. It counts from the start of the test, not from the moment it is set.
  int hold_until_ = 0;
  bool silent_ = false;
  bool released_ = false;
  support::TestHttpServer service_;
  std::shared_ptr<api::Client> client_;
  shell::RecordingShell shell_;
  std::unique_ptr<App> app_;  // last: its poll tasks use everything above
};

support::ScriptedIdp* AppAuthTest::idp_ = nullptr;
support::ScopedEnv* AppAuthTest::env_ = nullptr;

// Follows one session from sign-in to sign-out: the device code, the polls, the profile with the
// token, a failing service, and the log at the end.
TEST_F(AppAuthTest, ApprovedSignInThenSignOut) {
  idp_->ScriptDeviceCodes({deviceAnswer("dev-approve", "AAAA-BBBB")});
  idp_->ScriptTokens(
      "dev-approve",
      {kPending, kPending, {200, R"({"access_token":"at-secret","id_token":"id-secret"})"}});
  // Captures from before the App exists, so the search for secrets at the end covers its whole
  // life.
  base::LogCapture log;
  App& app = start();
  EXPECT_EQ(app.GetUserProfile().error().message(), "not logged in");

  auto code = app.DeviceLogin();
  ASSERT_TRUE(code.has_value()) << code.error().message();
  EXPECT_EQ(*code, "AAAA-BBBB");
  EXPECT_EQ(shell_.OpenedURLs(),
            (std::vector<std::string>{"https://id.example/activate?user_code=AAAA-BBBB"}));

  // Success must be in force by the time the page hears of it: IsLoggedIn() is checked below
  // without any further wait.
  ASSERT_TRUE(support::WaitUntil([&] { return !shell_.Events().empty(); }, 10s));
  const auto events = shell_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth:success");
  EXPECT_EQ(events[0].payload, true);
  // Two pending answers and the one with the tokens; the poll stops once it has them.
  EXPECT_EQ(tokenRequests("dev-approve"), 3);
  EXPECT_TRUE(app.IsLoggedIn());

  auto profile = app.GetUserProfile();
  ASSERT_TRUE(profile.has_value()) << profile.error().message();
  EXPECT_EQ(profile->ID, "u-1");
  EXPECT_EQ(profile->Name, "Ada");
  EXPECT_EQ(profile->Email, "ada@example.com");
  EXPECT_EQ(profile->AvatarURL, "a.png");
  // The service gets the id_token, not the access_token that came with it. The single entry also
  // shows that the profile call made before sign-in was refused locally.
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"Bearer id-secret"}));

  // A failure other than a refused token must leave the user signed in: the list of events checked
  // below has no "auth:expired" in it.
  profile_status_ = 500;
  auto failed = app.GetUserProfile();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message().starts_with("failed to get user profile: "))
      << failed.error().message();
  EXPECT_EQ(failed.error().http_status(), 500);

  app.Logout();
  EXPECT_FALSE(app.IsLoggedIn());
  EXPECT_EQ(app.GetUserProfile().error().message(), "not logged in");
  EXPECT_EQ(eventNames(shell_), (std::vector<std::string>{"auth:success", "auth:logout"}));
  EXPECT_EQ(shell_.Events()[1].payload, true);
  EXPECT_EQ(authorizations().size(), 2u);  // nothing sent while signed out

  const auto lines = log.Lines();
  for (std::string_view line : {"Got access token:", "Logged out"})
    EXPECT_TRUE(anyLineHas(lines, line)) << line;
  // The log does say that a token arrived, but neither a token's value nor the device code may
  // appear in it.
  for (std::string_view secret : {"dev-approve", "at-secret", "id-secret"})
    EXPECT_FALSE(anyLineHas(lines, secret)) << secret;
}

TEST_F(AppAuthTest, AFailedStartOpensNothingAndPollsNothing) {
  struct Case {
    Answer answer;
    // Only the beginning of the message is compared, since the parser's own words follow it in the
    // first case.
    std::string want;
  } cases[] = {
      {{200, "{device_code: dev-broken"}, "error parsing Auth0 response: "},
      {{401, R"({"error":"unauthorized_client"})"},
       R"(error from Auth0 device code endpoint: 401 - {"error":"unauthorized_client"})"},
  };
  App& app = start();
  for (const auto& c : cases) {
    idp_->ScriptDeviceCodes({c.answer});
    auto code = app.DeviceLogin();
    ASSERT_FALSE(code.has_value());
    EXPECT_TRUE(code.error().message().starts_with(c.want)) << code.error().message();
  }
  {
    support::ScopedEnv unset;
    // The App was started with the domain set, so this also shows that DeviceLogin reads the
    // variable at the time of the call.
    unset.Set("AUTH0_DOMAIN", "");
    EXPECT_EQ(app.DeviceLogin().error().message(), "auth domain is not configured");
  }
  // Leaves a poll started by mistake time to show itself: at 20 ms an interval, 100 ms is room for
  // about five requests.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shell_.OpenedURLs().empty());
  EXPECT_TRUE(shell_.Events().empty());
  EXPECT_EQ(tokenRequests("dev-broken"), 0);
}

// One App goes through several sign-ins that each end in failure. For each, the page's event and
// the log must give the same reason, and the user must stay signed out. An error in the body
// counts even under status 200, as "dev-denied" shows, while a 502 in the middle of "dev-slow"
// does not end the poll. "expired_token" comes without a description, so its message ends right
// after the dash.
TEST_F(AppAuthTest, AFailedPollTellsThePage) {
  struct Case {
    std::string device_code;
    std::vector<Answer> answers;
    std::string want;
  } cases[] = {
      {"dev-denied",
       {kPending, {200, R"({"error":"access_denied","error_description":"User refused."})"}},
       "auth0 token error: access_denied - User refused."},
      // Asked to slow down, the poll goes on, more slowly, until the user refuses.
      {"dev-slow",
       {{429, R"({"error":"slow_down","error_description":"Slow down."})"},
        {502, "Bad Gateway"},
        {403, R"({"error":"expired_token"})"}},
       "auth0 token error: expired_token - "},
      {"dev-no-id",
       {{200, R"({"access_token":"at-secret"})"}},
       R"(no id_token in response: {"access_token":"[redacted]"})"},
      {"dev-late", {kPending}, "context deadline exceeded"},
  };
  base::LogCapture log;
  // The deadline leaves a loaded machine (tests run beside a build) time for the second poll.
  App& app = start({.interval = 20ms, .deadline = 2s, .slow_down_step = 20ms, .max_backoff = 40ms});
  for (const auto& c : cases) {
    idp_->ScriptDeviceCodes({deviceAnswer(c.device_code, "CCCC-DDDD")});
    idp_->ScriptTokens(c.device_code, c.answers);
    // Events pile up over the cases, so each case waits for one more than it began with. The count
    // is taken before DeviceLogin, as a quick failure could otherwise be counted already and the
    // wait would time out.
    const std::size_t before = shell_.Events().size();
    ASSERT_TRUE(app.DeviceLogin().has_value());
    ASSERT_TRUE(support::WaitUntil([&] { return shell_.Events().size() > before; }, 10s));
    const auto event = shell_.Events().back();
    EXPECT_EQ(event.name, "auth:failed");
    EXPECT_EQ(event.payload, c.want);
    // Checked without a wait, so the line has to be logged before the page is told.
    EXPECT_TRUE(anyLineHas(log.Lines(), "Failed to get token: " + c.want));
    EXPECT_FALSE(app.IsLoggedIn());
  }
  EXPECT_FALSE(anyLineHas(log.Lines(), "at-secret"));
}

TEST_F(AppAuthTest, ARefusedTokenSignsOutOnceAndTellsThePage) {
  App& app = signedIn("dev-expire");
  constexpr int kCalls = 6;
  {
    std::lock_guard lock(mu_);
    profile_status_ = 401;
    // signedIn() asks for no profile, so the record is still empty here and the sixth request is
    // the one that releases them all.
    hold_until_ = kCalls;  // all are under way before the first refusal comes back
  }
  base::LogCapture log;
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&] {
      auto profile = app.GetUserProfile();
      if (!profile && profile.error().http_status() == 401)
        ++refused;
    });
  }
  for (auto& caller : callers)
    caller.join();

  EXPECT_EQ(refused.load(), kCalls);  // each caller still hears the service's refusal
  EXPECT_FALSE(app.IsLoggedIn());
  EXPECT_EQ(app.GetUserProfile().error().message(), "not logged in");
  // Six refusals of the same token make one sign-out: a second "auth:expired" would break this
  // comparison, and a second log line the count below.
  EXPECT_EQ(eventNames(shell_), (std::vector<std::string>{"auth:success", "auth:expired"}));
  EXPECT_EQ(shell_.Events().back().payload, true);
  const auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Session expired: signed out"), 1);
  EXPECT_FALSE(anyLineHas(lines, "id-dev-expire"));

  // A new sign-in is not undone by anything of the old session.
  idp_->ScriptDeviceCodes({deviceAnswer("dev-again", "IIII-JJJJ")});
  idp_->ScriptTokens("dev-again", {{200, R"({"id_token":"id-again"})"}});
  ASSERT_TRUE(app.DeviceLogin().has_value());
  ASSERT_TRUE(support::WaitUntil([&] { return app.IsLoggedIn(); }, 10s));
  {
    std::lock_guard lock(mu_);
    profile_status_ = 200;
  }
  // hold_until_ is still 6, but the six earlier requests remain in the record, so this seventh one
  // is answered at once.
  EXPECT_TRUE(app.GetUserProfile().has_value());
  EXPECT_EQ(authorizations().back(), "Bearer id-again");
}

TEST_F(AppAuthTest, ClosingEndsPromptlyWhileTheServiceIsSilent) {
  App& app = signedIn("dev-silent");
  {
    std::lock_guard lock(mu_);
    silent_ = true;
  }
  // As many calls as the bridge has workers, each waiting on a service that never answers: half
  // the bound operation, half the client's endpoint path without a token of its own (as the
  // coordinator's requests go).
  constexpr int kCalls = 24;
  // A default Status is a success, so a call that wrongly succeeds leaves its entry as it is and
  // fails the check at the end. Each thread writes only its own element, which needs no lock.
  std::vector<base::Status> results(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      UserProfile profile;
      if (i % 2 == 1) {
        results[i] = client_->Get("/user/profile", profile);
      } else if (auto got = app.GetUserProfile(); !got) {
        results[i] = base::Fail(got.error());
      }
    });
  }
  // Waits for the first request only. The other calls may be at any stage, even not yet begun,
  // when shutdown comes, and they must end as cancelled all the same.
  ASSERT_TRUE(support::WaitUntil([&] { return !authorizations().empty(); }, 10s));

  // The shell's close: the hook, then the call workers are waited for.
  auto closing = std::async(std::launch::async, [&] {
    // Runs on another thread so that the test's own thread can keep time. The limit of 10 s is
    // well below the handler's 30 s, so a close that waits for the service's answer cannot pass.
    app.shutdown(&shell_);
    for (auto& caller : callers)
      caller.join();
  });
  const bool ended = closing.wait_for(10s) == std::future_status::ready;
  if (!ended) {  // the watchdog: let the service answer, so that a regression fails, not hangs
    std::lock_guard lock(mu_);
    released_ = true;
    arrived_.notify_all();
  }
  // The task uses locals of this test by reference, so it must be over before any assertion can
  // return from the test.
  closing.wait();
  ASSERT_TRUE(ended) << "closing waited on the silent service";
  for (const auto& result : results) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::kCanceled)) << result.error().message();
  }
  EXPECT_TRUE(app.IsLoggedIn());  // a cancelled request is no refusal of the token
}

TEST_F(AppAuthTest, TwoSignInsRunTheirOwnPolls) {
  idp_->ScriptDeviceCodes(
      {deviceAnswer("dev-one", "ONEE-ONEE"), deviceAnswer("dev-two", "TWOO-TWOO")});
  idp_->ScriptTokens("dev-one", {kPending, kPending, {200, R"({"error":"expired_token"})"}});
  idp_->ScriptTokens("dev-two", {kPending, {200, R"({"id_token":"id-two"})"}});
  App& app = start();
  // The second sign-in starts without waiting for the first to finish, so both polls can be
  // running together.
  EXPECT_EQ(app.DeviceLogin().value(), "ONEE-ONEE");
  EXPECT_EQ(app.DeviceLogin().value(), "TWOO-TWOO");
  EXPECT_EQ(shell_.OpenedURLs().size(), 2u);
  ASSERT_TRUE(support::WaitUntil([&] { return shell_.Events().size() == 2; }, 10s));
  auto names = eventNames(shell_);
  // The polls are independent and either may end first, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"auth:failed", "auth:success"}));
  // Holds in either order: the failure of one sign-in must not undo the success of the other.
  EXPECT_TRUE(app.IsLoggedIn());
}

// Goes through both ways an application can end: by shutdown() and then destruction, and by
// destruction alone, which must cancel the poll by itself.
TEST_F(AppAuthTest, EndingTheApplicationEndsAWaitingPollAtOnce) {
  for (bool with_shutdown : {true, false}) {
    const std::string device_code = with_shutdown ? "dev-shutdown" : "dev-destroyed";
    idp_->ScriptDeviceCodes({deviceAnswer(device_code, "EEEE-FFFF")});
    idp_->ScriptTokens(device_code, {kPending});
    base::LogCapture log;
    // With a pause of 60 s between polls, an end that waited for the pause to run out would miss
    // the 5 s limit below by far.
    App& app = start({.interval = 60s, .deadline = 300s});
    ASSERT_TRUE(app.DeviceLogin().has_value());
    // The first request goes out without a full interval before it. Once it is in, the poll is
    // either reading the answer or in its pause.
    ASSERT_TRUE(support::WaitUntil([&] { return tokenRequests(device_code) == 1; }, 10s));

    const auto begin = std::chrono::steady_clock::now();
    if (with_shutdown)
      app.shutdown(&shell_);
    app_.reset();  // the poll task has ended, or ends now
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    // Ended in the pause ("context canceled") or in the request ("POST ...: context canceled").
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Failed to get token: ") && line.ends_with("context canceled");
    }));
    EXPECT_TRUE(shell_.Events().empty()) << "no page to tell while the application ends";
  }
}

TEST_F(AppAuthTest, OpenInBrowserOpensOnlyWebAndMailLinks) {
  const std::vector<std::string> opened = {
      "https://checkout.example/pay?session=cs_1",
      "http://127.0.0.1:3000/",
      "HTTPS://EXAMPLE.COM/upper",
      "mailto:help@example.com",
  };
  const std::vector<std::string> refused = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "ms-settings:display",
      "smb://host/share",
      "https://",
      "/relative/path",
      "https://example.com/\r\nx",
      "mailto:",
      "",
      "example.com/no-scheme",
  };
  base::LogCapture log;
  App& app = start();
  for (const auto& url : opened)
    app.OpenInBrowser(url);
  for (const auto& url : refused)
    app.OpenInBrowser(url);
  // Compares order and spelling too: the link in capitals is accepted and handed to the shell
  // unchanged.
  EXPECT_EQ(shell_.OpenedURLs(), opened);
  const auto lines = log.Lines();
  // One log line for each refusal, so no link is dropped silently.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.starts_with("Refused to open"); }),
      static_cast<long>(refused.size()));
}

// Needs neither a sign-in nor the service.
TEST_F(AppAuthTest, Greet) {
  EXPECT_EQ(start().Greet("Ada"), "Hello Ada, It's show time!");
}

}  // namespace
}  // namespace app
