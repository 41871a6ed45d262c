/*
 * Drives the device sign-in against a scripted identity provider: first the request for a device
 * code, then the polling for a token until an answer, a deadline or a stop ends it. A test queues
 * the provider's answers, runs the client call, and then compares the result with the requests the
 * provider received and the lines in the captured log. Intervals are cut to milliseconds where a
 * test has to sit through pauses, while the real pacing constants are checked on PollPacer without
 * waiting. The last tests cover redaction and the choice of domain and client ID.
 */
#include "auth/auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "auth/poll_pacer.h"
#include "auth/redact.h"
#include "base/log.h"
#include "support/scripted_idp.h"

namespace auth {
namespace {

using namespace std::chrono_literals;
using Answer = support::ScriptedIdp::Answer;

// The device code must never reach the log, so tests search for its text. The user code is meant
// for display and stays readable.
constexpr std::string_view kDeviceAnswer =
    R"({"device_code":"dev-secret-1","user_code":"BDWP-HQPK",)"
    R"("verification_uri":"https://id.example/activate",)"
    R"("verification_uri_complete":"https://id.example/activate?user_code=BDWP-HQPK",)"
    R"("expires_in":900,"interval":5})";
// The status is 403, yet polling must go on: the error name in the body decides, not the status.
const Answer kPending{403, R"({"error":"authorization_pending","error_description":"Not yet."})"};

bool anyLineHas(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != line.npos; });
}

// A client of the scripted provider, trusting its CA.
class AuthTest : public ::testing::Test {
 protected:
  // The CA file is named in the environment before the client is built. http_ is a pointer so that
  // its construction can wait until then.
  AuthTest() {
    env_.Set(std::string(net::kExtraCaBundleEnv), idp_.ca_file());
    http_ = std::make_unique<net::HttpClient>();
  }

  Identity identity() const { return {idp_.domain(), "client-1"}; }
  // Queues the answers under the same device code that PollToken sends. The plain context has no
  // deadline, so the last scripted answer has to end the poll.
  base::Result<std::string> poll(std::vector<Answer> answers, const PollOptions& options = {}) {
    idp_.ScriptTokens("dev-secret-1", std::move(answers));
    return PollToken(base::Context(), "dev-secret-1", identity(), *http_, options);
  }

  // Members are destroyed in reverse order, so the client goes before the provider it talks to,
  // and the environment goes last.
  support::ScopedEnv env_;
  support::ScriptedIdp idp_;
  std::unique_ptr<net::HttpClient> http_;
};

TEST_F(AuthTest, DeviceCodeRequestAndItsLines) {
  idp_.ScriptDeviceCodes({{200, std::string(kDeviceAnswer)}});
  base::LogCapture log;
  auto flow = StartDeviceFlow(identity(), *http_);
  ASSERT_TRUE(flow.has_value()) << flow.error().message();
  EXPECT_EQ(flow->DeviceCode, "dev-secret-1");
  EXPECT_EQ(flow->UserCode, "BDWP-HQPK");
  EXPECT_EQ(flow->VerificationURIComplete, "https://id.example/activate?user_code=BDWP-HQPK");
  EXPECT_EQ(flow->ExpiresIn, 900);

  const auto sent = idp_.DeviceCodeRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content_type, "application/x-www-form-urlencoded");
  // Form encoding turns the spaces between the scopes into plus signs.
  EXPECT_EQ(sent[0].body, "client_id=client-1&scope=openid+profile+email");

  const std::string url = "https://" + idp_.domain() + "/oauth/device/code";
  // The full list pins the order of the lines as well as their text. The response body is expected
  // in its redacted form.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Data: client_id=client-1&scope=openid+profile+email",
                             "Domain: " + idp_.domain(),
                             "Client ID: client-1",
                             "Making request to: " + url,
                             "Response status: 200 OK",
                             "Response body: " + RedactSecrets(kDeviceAnswer),
                             "Successfully got device code. User code: BDWP-HQPK",
                         }));
  EXPECT_FALSE(anyLineHas(log.Lines(), "dev-secret-1"));
}

// A 200 answer with an unusable body is a parse error, while a refusal is reported with its status
// and body.
TEST_F(AuthTest, DeviceCodeFailures) {
  struct Case {
    Answer answer;
    std::string want;  // the error's text starts with this
  } cases[] = {
      {{200, "<html>not json</html>"},
       "error parsing Auth0 response: invalid character '<' at offset 0"},
      {{200, R"({"user_code": 12})"}, "error parsing Auth0 response: json: cannot unmarshal"},
      {{401, R"({"error":"unauthorized_client","error_description":"Unknown client."})"},
       R"(error from Auth0 device code endpoint: 401 - {"error":"unauthorized_client","error_description":"Unknown client."})"},
      // A refusal that echoes a code shows it redacted.
      {{500, R"({"device_code":"dev-secret-1"})"},
       R"(error from Auth0 device code endpoint: 500 - {"device_code":"[redacted]"})"},
  };
  for (const auto& c : cases) {
    idp_.ScriptDeviceCodes({c.answer});
    base::LogCapture log;
    auto flow = StartDeviceFlow(identity(), *http_);
    ASSERT_FALSE(flow.has_value()) << c.answer.body;
    // Only the start is compared, because the rest of a parser message isn't pinned here.
    EXPECT_TRUE(flow.error().message().starts_with(c.want)) << flow.error().message();
    // Only the 200 answers get as far as parsing, so the refusals have no such line to look for.
    if (c.answer.status == 200) {
      EXPECT_TRUE(anyLineHas(log.Lines(), "Error parsing response: ")) << c.answer.body;
    }
    EXPECT_FALSE(anyLineHas(log.Lines(), "dev-secret-1"));
  }
}

TEST_F(AuthTest, MissingSettingsSendNothing) {
  EXPECT_EQ(StartDeviceFlow({"", "client-1"}, *http_).error().message(),
            "auth domain is not configured");
  EXPECT_EQ(StartDeviceFlow({idp_.domain(), ""}, *http_).error().message(),
            "auth client ID is not configured");
  // With both values empty, the domain is the one reported, so it is checked first.
  EXPECT_EQ(StartDeviceFlow({"", ""}, *http_).error().message(), "auth domain is not configured");
  EXPECT_TRUE(idp_.DeviceCodeRequests().empty());
}

TEST_F(AuthTest, UnreachableProvider) {
  base::LogCapture log;
  // Port 1 on loopback: nothing listens there.
  auto flow = StartDeviceFlow({"127.0.0.1:1", "client-1"}, *http_);
  ASSERT_FALSE(flow.has_value());
  const std::string want = R"(network error: POST "https://127.0.0.1:1/oauth/device/code": )";
  EXPECT_TRUE(flow.error().message().starts_with(want)) << flow.error().message();
  EXPECT_TRUE(anyLineHas(log.Lines(), "Error making request: POST "));

  // While polling, a provider out of reach is tried again until the device code expires.
  const auto expiry = base::Context::WithTimeout(base::Context(), 2s);
  // The first failure pauses 10 ms, and from the second on doubling reaches the 20 ms bound. At
  // least two "20ms" lines therefore mean at least three failed requests before the 2 s run out.
  auto polled = PollToken(expiry, "dev-secret-1", {"127.0.0.1:1", "client-1"}, *http_,
                          {.interval = 10ms, .max_backoff = 20ms, .stop = {}});
  ASSERT_FALSE(polled.has_value());
  EXPECT_EQ(polled.error().message(), "context deadline exceeded");
  const auto lines = log.Lines();
  EXPECT_GE(
      std::count_if(
          lines.begin(), lines.end(),
          [](const std::string& line) {
            return line.starts_with(
                R"(Token request failed, retrying in 20ms: POST "https://127.0.0.1:1/oauth/token": )");
          }),
      2);
}

// Two pending answers and one approval must cost exactly three requests. The poll returns the ID
// token, not the access token that comes with it.
TEST_F(AuthTest, PollKeepsGoingWhilePendingWhateverTheStatus) {
  base::LogCapture log;
  auto token = poll({kPending,
                     kPending,
                     {200, R"({"access_token":"at-secret","id_token":"id-secret",)"
                           R"("token_type":"Bearer","expires_in":86400})"}},
                    {.interval = 10ms, .stop = {}});
  ASSERT_TRUE(token.has_value()) << token.error().message();
  EXPECT_EQ(*token, "id-secret");

  const auto sent = idp_.TokenRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].content_type, "application/x-www-form-urlencoded");
  // The colons of the grant type are percent-encoded as %3A in the form body.
  EXPECT_EQ(sent[0].body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
            "&device_code=dev-secret-1&client_id=client-1");

  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Polling token for device code:");
  EXPECT_EQ(lines[1], "Domain: " + idp_.domain());
  EXPECT_EQ(lines[2], "Client ID: client-1");
  // The logged form leaves out the device code that the request itself carries.
  EXPECT_EQ(lines[3],
            "Data: grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
            "&client_id=client-1");
  EXPECT_TRUE(anyLineHas(lines, R"(Auth0 token response: {"error":"authorization_pending")"));
  for (std::string_view secret : {"dev-secret-1", "at-secret", "id-secret"})
    EXPECT_FALSE(anyLineHas(lines, secret)) << secret;
}

// Unlike a 5xx answer, a 404 with a plain-text body ends the poll. The mere presence of an "error"
// key counts too: null is reported as <nil> and the number 42 as text, while a description that
// isn't a string is dropped.
TEST_F(AuthTest, PollEndsOnEveryOtherAnswer) {
  struct Case {
    Answer answer;
    std::string want;
  } cases[] = {
      {{200, R"({"error":"access_denied","error_description":"User refused."})"},
       "auth0 token error: access_denied - User refused."},
      {{403, R"({"error":"expired_token"})"}, "auth0 token error: expired_token - "},
      {{400, R"({"error":42,"error_description":7})"}, "auth0 token error: 42 - "},
      {{200, R"({"error":null})"}, "auth0 token error: <nil> - "},
      {{200, R"({"access_token":"at-secret","token_type":"Bearer"})"},
       R"(no id_token in response: {"access_token":"[redacted]","token_type":"Bearer"})"},
      {{200, R"({"id_token":5})"}, R"(no id_token in response: {"id_token":"[redacted]"})"},
      {{404, "Not Found"}, "invalid character 'N' at offset 0"},
      {{200, R"(["id_token"])"}, "json: cannot unmarshal array into Go value of type map"},
  };
  for (const auto& c : cases) {
    // The provider's request list grows over all rows, so each row counts from where the last one
    // ended.
    const std::size_t before = idp_.TokenRequests().size();
    // The pending answer is queued so that a mistaken retry would be answered and show up in the
    // request count.
    auto token = poll({c.answer, kPending}, {.interval = 10ms, .stop = {}});
    ASSERT_FALSE(token.has_value()) << c.answer.body;
    EXPECT_TRUE(token.error().message().starts_with(c.want)) << token.error().message();
    EXPECT_EQ(token.error().message().find("at-secret"), std::string::npos);
    EXPECT_EQ(idp_.TokenRequests().size(), before + 1) << "no retry after " << c.answer.body;
  }
}

// The pauses a poll logs, in order: after a slow-down and after a failed request.
std::vector<std::string> pauseLines(const std::vector<std::string>& lines) {
  // Cutting at the first colon drops the request and its error, so "Token request failed, retrying
  // in 20ms: POST ..." becomes "Token request failed, retrying in 20ms".
  std::vector<std::string> pauses;
  for (const auto& line : lines) {
    if (line.starts_with("Auth0 asked to slow down") || line.starts_with("Token request failed"))
      pauses.push_back(line.substr(0, line.find(':')));
  }
  return pauses;
}

TEST_F(AuthTest, SlowDownAndProviderFailuresKeepThePollGoing) {
  const Answer slowDown{400, R"({"error":"slow_down","error_description":"Wait."})"};
  const Answer badGateway{502, "<html>Bad Gateway</html>"};
  // The body is valid JSON with an unknown error name, but the 5xx status makes it a failure to
  // retry rather than a final answer.
  const Answer unavailable{503, R"({"error":"temporarily_unavailable"})"};
  const Answer approved{200, R"({"id_token":"id-secret"})"};
  // With the options used below, each slow-down adds 20 ms for good: 10 becomes 30, then 50.
  // Failures double the pause instead: 10, 20, then 40 cut to the bound of 35. A pending answer in
  // between takes the next failure back to 10.
  struct Case {
    std::string name;
    std::vector<Answer> answers;
    std::vector<std::string> pauses;  // as logged
  } cases[] = {
      {"slow_down", {slowDown, approved}, {"Auth0 asked to slow down, polling every 30ms"}},
      {"slow_down twice",
       {slowDown, kPending, slowDown, approved},
       {"Auth0 asked to slow down, polling every 30ms",
        "Auth0 asked to slow down, polling every 50ms"}},
      {"502", {badGateway, approved}, {"Token request failed, retrying in 10ms"}},
      {"5xx in a row back off up to the bound",
       {badGateway, unavailable, badGateway, badGateway, approved},
       {"Token request failed, retrying in 10ms", "Token request failed, retrying in 20ms",
        "Token request failed, retrying in 35ms", "Token request failed, retrying in 35ms"}},
      {"an answer starts the back-off afresh",
       {badGateway, badGateway, kPending, badGateway, approved},
       {"Token request failed, retrying in 10ms", "Token request failed, retrying in 20ms",
        "Token request failed, retrying in 10ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = idp_.TokenRequests().size();
    base::LogCapture log;
    auto token = poll(c.answers,
                      {.interval = 10ms, .slow_down_step = 20ms, .max_backoff = 35ms, .stop = {}});
    ASSERT_TRUE(token.has_value()) << token.error().message();
    EXPECT_EQ(*token, "id-secret");
    // Each scripted answer must be used by exactly one request.
    EXPECT_EQ(idp_.TokenRequests().size(), before + c.answers.size());
    EXPECT_EQ(pauseLines(log.Lines()), c.pauses);
  }
}

TEST_F(AuthTest, AFailingProviderIsRetriedUntilTheCodeExpires) {
  // The code's life leaves room for several requests also in a sanitizer build on a busy machine,
  // where the first request alone can take half a second.
  const auto deadline = base::Context::WithTimeout(base::Context(), 3s);
  // Only one answer is scripted, yet three or more requests are expected, so the provider has to
  // go on failing after it.
  idp_.ScriptTokens("dev-secret-1", {{502, "Bad Gateway"}});
  auto token = PollToken(deadline, "dev-secret-1", identity(), *http_,
                         {.interval = 10ms, .max_backoff = 20ms, .stop = {}});
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().message(), "context deadline exceeded");
  EXPECT_GE(idp_.TokenRequests().size(), 3u);
}

// The pacer only returns durations, so the real constants can be checked at once. A slow-down
// raises the interval itself, from 5 s to 10 s and then 15 s. Failures double from the current
// interval up to the bound: 5, 10, 20, 40, then 60 instead of 80. After a slow-down the back-off
// therefore starts at 10 s.
TEST(PollPacerTest, PausesFollowTheAnswers) {
  enum Kind { kPendingAnswer, kSlowDownAnswer, kFailure };
  struct Case {
    std::vector<Kind> answers;
    std::vector<std::chrono::milliseconds> pauses;
  } cases[] = {
      {{kPendingAnswer, kPendingAnswer}, {5s, 5s}},
      {{kSlowDownAnswer, kPendingAnswer, kSlowDownAnswer}, {10s, 10s, 15s}},
      {{kFailure, kFailure, kFailure, kFailure, kFailure}, {5s, 10s, 20s, 40s, 60s}},
      {{kFailure, kFailure, kPendingAnswer, kFailure}, {5s, 10s, 5s, 5s}},
      {{kSlowDownAnswer, kFailure, kFailure}, {10s, 10s, 20s}},
  };
  for (const auto& c : cases) {
    // The pauses in the table are written out in seconds, so a change to one of these constants
    // needs new rows. Each row gets a fresh pacer, as the pacer remembers earlier answers.
    PollPacer pacer(kPollInterval, kSlowDownStep, kMaxPollBackoff);
    std::vector<std::chrono::milliseconds> pauses;
    for (Kind kind : c.answers) {
      pauses.push_back(kind == kPendingAnswer    ? pacer.AfterPending()
                       : kind == kSlowDownAnswer ? pacer.AfterSlowDown()
                                                 : pacer.AfterFailure());
    }
    EXPECT_EQ(pauses, c.pauses);
  }
  // A bound below the interval never shortens the pause.
  PollPacer low(10s, kSlowDownStep, 1s);
  // Asked twice, because the second failure would normally double the pause.
  EXPECT_EQ(low.AfterFailure(), 10s);
  EXPECT_EQ(low.AfterFailure(), 10s);
}

TEST_F(AuthTest, TheDeadlineIsLookedAtOnlyBeforeARequest) {
  // A poll whose limit passes during a pause finishes the pause and then stops before sending.
  // The limit leaves the first request ample time, also in a sanitizer build on a busy machine.
  const auto deadline = base::Context::WithTimeout(base::Context(), 1s);
  idp_.ScriptTokens("dev-secret-1", {kPending});
  const auto start = std::chrono::steady_clock::now();
  // The first request goes out at once and its pause ends no earlier than 1.5 s, while the limit
  // passes at 1 s. Waking at the limit would show as less than 1500 ms, and sending again as a
  // second request.
  auto token =
      PollToken(deadline, "dev-secret-1", identity(), *http_, {.interval = 1500ms, .stop = {}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().message(), "context deadline exceeded");
  EXPECT_EQ(idp_.TokenRequests().size(), 1u);
  EXPECT_GE(elapsed, 1500ms);

  // Ended before the first request: nothing is sent.
  const auto ended = base::Context::WithCancel(base::Context());
  ended.Cancel();
  EXPECT_EQ(PollToken(ended, "dev-secret-1", identity(), *http_).error().message(),
            "context canceled");
  // Still the one request of the first half, so the cancelled poll sent nothing.
  EXPECT_EQ(idp_.TokenRequests().size(), 1u);
}

// The stop token is separate from the context: a deadline on the context lets a pause run out,
// while this token interrupts it.
TEST_F(AuthTest, StoppingCutsThePauseShort) {
  const auto stop = base::Context::WithCancel(base::Context());
  idp_.ScriptTokens("dev-secret-1", {kPending});
  // The cancel comes after 100 ms, in the middle of a 60 s pause. The 5 s allowed below leave room
  // for a slow machine and still prove that the pause was cut.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto token = PollToken(base::Context(), "dev-secret-1", identity(), *http_,
                         {.interval = 60s, .stop = stop});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT, which can leave the test early: destroying a thread that is
  // still joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(token.has_value());
  EXPECT_TRUE(base::Is(token.error(), base::ErrorKind::kCanceled)) << token.error().message();
  EXPECT_LT(elapsed, 5s);
}

TEST(RedactTest, SecretValuesAreLeftOutWhereverTheyStand) {
  struct Case {
    std::string_view body, want;
  } cases[] = {
      {R"({"access_token":"a1","id_token":"i1","refresh_token":"r1","device_code":"d1","user_code":"U-1"})",
       R"({"access_token":"[redacted]","id_token":"[redacted]","refresh_token":"[redacted]","device_code":"[redacted]","user_code":"U-1"})"},
      {"{ \"access_token\" :\n \"a1\" , \"scope\": \"openid\" }",
       "{ \"access_token\" :\n \"[redacted]\" , \"scope\": \"openid\" }"},
      {R"({"outer":{"id_token":"i1"},"list":[{"refresh_token":"r1"}]})",
       R"({"outer":{"id_token":"[redacted]"},"list":[{"refresh_token":"[redacted]"}]})"},
      {R"({"access\u005ftoken":"a1"})", R"({"access\u005ftoken":"[redacted]"})"},
      {R"({"id_token":"a\"b\\","next":"kept"})", R"({"id_token":"[redacted]","next":"kept"})"},
      {R"({"id_token":{"nested":"x}"},"device_code":12345,"k":true})",
       R"({"id_token":"[redacted]","device_code":"[redacted]","k":true})"},
      {R"({"access_token":"cut-off-tok)", R"({"access_token":"[redacted]")"},
      {R"({"error":"access_token","id_tokens":"kept"})",
       R"({"error":"access_token","id_tokens":"kept"})"},
      {"Bad Gateway", "Bad Gateway"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedactSecrets(c.body), c.want) << c.body;
}

TEST(IdentityTest, ResolvedInOrderForEachValue) {
  support::ScopedEnv env;
  env.Set("AUTH0_DOMAIN", "env.example").Set("AUTH0_CLIENT_ID", "env-client");
  config::Config loaded;
  // The client ID is empty on purpose, to show that a loaded configuration isn't topped up from
  // the other sources.
  loaded.Auth = {"config.example", "", "aud"};

  // Without a loaded configuration, domain and client ID are resolved separately, so one can come
  // from the captured values and the other from the environment.
  struct Case {
    std::optional<config::Config> loaded;
    config::CapturedIdentity captured;
    Identity want;
  } cases[] = {
      // A loaded configuration wins, even with an empty value.
      {loaded, {"captured.example", "captured-client", ""}, {"config.example", ""}},
      // Then each captured value that is not empty, then the environment.
      {std::nullopt, {"captured.example", "", ""}, {"captured.example", "env-client"}},
      {std::nullopt, {"", "captured-client", ""}, {"env.example", "captured-client"}},
      {std::nullopt, {}, {"env.example", "env-client"}},
  };
  for (const auto& c : cases) {
    const Identity got = ResolveIdentity(c.loaded, c.captured);
    EXPECT_EQ(got.Domain, c.want.Domain);
    EXPECT_EQ(got.ClientID, c.want.ClientID);
  }

  // The environment is read at the moment of use.
  env.Unset("AUTH0_DOMAIN");
  // An unset variable gives an empty domain rather than an error here; StartDeviceFlow is what
  // refuses it.
  EXPECT_EQ(ResolveIdentity(std::nullopt, {}).Domain, "");
}

}  // namespace
}  // namespace auth
