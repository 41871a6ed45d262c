/*
 * Tests HttpBridge over real HTTP on the loopback interface: who may call it, how calls are
 * answered, which files it serves, and how events and shutdown behave. The fixture registers three
 * operations, starts the bridge on a free port and takes the port and secret from its URL.
 * Requests then go through short-lived clients, with withToken() adding the secret where a call
 * should be accepted. StreamReader follows the event stream on its own thread, so a test can emit
 * events or stop the bridge meanwhile.
 */
#include "shell/http_bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_files.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

const base::PackedFile kServedPage[] = {
    {"index.html", "<!doctype html><title>Tarnwick</title>"},
    {"assets/index-1a2b.js", "console.log('page')"},
    {"images/tarnwick-nobagrund.png", "\x89PNG"},
};

class HttpBridgeTest : public ::testing::Test {
 protected:
  HttpBridgeTest() : bridge(registry, kServedPage) {
    registry.Add("App", "Greet", [](const json& args) -> CallResult {
      // The flag in CallError decides the status: true marks a mistake of the caller and is
      // answered with 400, false marks a failure of the operation and gives 500, as in
      // GetUserProfile below.
      if (args.size() != 1 || !args[0].is_string())
        return std::unexpected(CallError{true, base::Error("App.Greet takes 1 argument")});
      return ordered_json("Hello " + args[0].get<std::string>() + ", It's show time!");
    });
    registry.Add("App", "GetUserProfile", [](const json&) -> CallResult {
      return std::unexpected(CallError{false, base::Error("not logged in")});
    });
    registry.Add("App", "Wait", [this](const json&) -> CallResult {
      // Tells the test that the call has reached the handler; it then blocks until the test sets
      // release, which keeps a call in progress for as long as needed.
      entered = true;
      std::unique_lock lock(mu);
      released.wait(lock, [this] { return release; });
      return ordered_json("done");
    });
    EXPECT_TRUE(bridge.Start(0).has_value());
    url = bridge.URL();
    std::smatch parts;
    // The matches point into url, which is a member and so outlives them. A URL of another form is
    // reported here, since the tests depend on the parts.
    if (std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))")))
      secret = parts[2], port_text = parts[1];
    else
      ADD_FAILURE() << "unexpected URL " << url;
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", bridge.port());
    // Seconds. A call to Wait has to be released within this time or the client gives up on it.
    c.set_read_timeout(10);
    return c;
  }
  httplib::Headers withToken(httplib::Headers headers = {}) const {
    headers.emplace("X-Tarnwick-Token", secret);
    return headers;
  }
  std::string own(std::string_view host) const {
    return std::string(host) + ":" + std::to_string(bridge.port());
  }
  httplib::Result post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers) const {
    return client().Post(path, headers, body, "application/json");
  }

  Registry registry;
  HttpBridge bridge;
  std::string url;
  std::string port_text;
  std::string secret;

  std::mutex mu;
  std::condition_variable released;
  bool release = false;  // guarded by mu
  std::atomic<bool> entered{false};
};

TEST_F(HttpBridgeTest, TheSecretHas256BitsAndTravelsOnlyInTheFragment) {
  EXPECT_EQ(port_text, std::to_string(bridge.port()));
  // 64 hex digits of 4 bits each make 256 bits.
  EXPECT_EQ(secret.size(), 64u);
  // Browsers do not send the fragment to a server, whereas a query string would go out with the
  // request.
  EXPECT_EQ(url.find('?'), std::string::npos);
  HttpBridge other(registry, kServedPage);
  ASSERT_TRUE(other.Start(0).has_value());
  // Compares from the '#' on, because the ports differ and whole URLs would be unequal even with
  // the same secret.
  EXPECT_NE(other.URL().substr(other.URL().find('#')), url.substr(url.find('#')));
}

TEST_F(HttpBridgeTest, RefusesCallersThatAreNotThePage) {
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string content_type;
    int status;
    std::string error;
  };
  const std::string call = "/call/App/Greet";
  // Each row breaks one rule, so its status shows which check refused it. The rows expecting 403
  // for a foreign host or origin, or 415, carry the right secret. "Own host, other port" asks for
  // the page without a secret and still gets 403, so the Host check covers page requests too.
  const std::vector<Case> cases = {
      {"no secret", "POST", call, {}, "application/json", 401, "missing or wrong X-Tarnwick-Token"},
      {"wrong secret",
       "POST",
       call,
       {{"X-Tarnwick-Token", std::string(64, '0')}},
       "application/json",
       401,
       "missing or wrong X-Tarnwick-Token"},
      {"secret in the query string",
       "POST",
       call + "?token=" + secret,
       {},
       "application/json",
       401,
       "missing or wrong X-Tarnwick-Token"},
      {"events without the secret",
       "GET",
       "/events?token=" + secret,
       {},
       "",
       401,
       "missing or wrong X-Tarnwick-Token"},
      {"foreign host", "POST", call,
       withToken({{"Host", "rebound.example:" + std::to_string(bridge.port())}}),
       "application/json", 403, "this address is not served here"},
      {"own host, other port",
       "GET",
       "/",
       {{"Host", "127.0.0.1:1"}},
       "",
       403,
       "this address is not served here"},
      {"foreign origin", "POST", call, withToken({{"Origin", "http://evil.example"}}),
       "application/json", 403, "calls from other sites are not allowed"},
      {"opaque origin", "POST", call, withToken({{"Origin", "null"}}), "application/json", 403,
       "calls from other sites are not allowed"},
      {"own origin over https", "POST", call,
       withToken({{"Origin", "https://" + own("localhost")}}), "application/json", 403,
       "calls from other sites are not allowed"},
      {"not JSON", "POST", call, withToken(), "text/plain", 415,
       "calls must be sent as application/json"},
      {"form", "POST", call, withToken(), "application/x-www-form-urlencoded", 415,
       "calls must be sent as application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = client();
    // The body is a valid Greet call, so a check that let the request through would show up as a
    // 200.
    httplib::Result res = c.method == "GET"
                              ? cli.Get(c.path, c.headers)
                              : cli.Post(c.path, c.headers, R"(["Ann"])", c.content_type);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, json({{"error", c.error}}).dump());
    // Without this header a browser keeps the response from scripts of other sites.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
  }
}

TEST_F(HttpBridgeTest, AnswersCallsOfThePage) {
  struct Case {
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string answer;
  };
  // A call needs no Origin header, but if it has one, it must name the bridge itself, by address
  // or as localhost. The last rows show that bad arguments, unknown operations and broken JSON all
  // count as the caller's mistake and give 400.
  const std::vector<Case> cases = {
      {"/call/App/Greet", R"(["Ann"])", withToken(), 200,
       R"({"result":"Hello Ann, It's show time!"})"},
      {"/call/App/Greet", R"(["Ann"])", withToken({{"Origin", "http://" + own("127.0.0.1")}}), 200,
       R"({"result":"Hello Ann, It's show time!"})"},
      {"/call/App/Greet", R"(["Ann"])",
       withToken({{"Host", own("localhost")}, {"Origin", "http://" + own("localhost")}}), 200,
       R"({"result":"Hello Ann, It's show time!"})"},
      {"/call/App/GetUserProfile", "[]", withToken(), 500, R"({"error":"not logged in"})"},
      {"/call/App/Greet", "[]", withToken(), 400, R"({"error":"App.Greet takes 1 argument"})"},
      {"/call/App/Nope", "[]", withToken(), 400, R"({"error":"unknown operation \"App.Nope\""})"},
      {"/call/App/Greet", "[\"Ann\"", withToken(), 400,
       R"({"error":"the arguments are not valid JSON"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    httplib::Result res = post(c.path, c.body, c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.answer);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }
  // A preflight from another site learns nothing that would let its page call.
  httplib::Result preflight =
      client().Options("/call/App/Greet", {{"Origin", "http://evil.example"},
                                           {"Access-Control-Request-Method", "POST"},
                                           {"Access-Control-Request-Headers", "x-tarnwick-token"}});
  // X-Tarnwick-Token is a custom header, so browsers ask with a preflight before a cross-site call
  // and drop the call if the answer does not allow it.
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 403);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Headers"));
}

TEST_F(HttpBridgeTest, ServesThePageItsRoutesAndTheBridgeScript) {
  struct Case {
    std::string path;
    int status;
    std::string content_type;
    std::string body;  // empty: not compared
  };
  // These requests carry no secret, since the page must load before its script can read the
  // fragment. /dashboard/upload is not a packed file and gets index.html, so the page's own routes
  // survive a reload. Paths under /tarnwick/ are exempt from that fallback: an unknown one gives
  // 404.
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>Tarnwick</title>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<!doctype html><title>Tarnwick</title>"},
      {"/dashboard/upload", 200, "text/html; charset=utf-8",
       "<!doctype html><title>Tarnwick</title>"},
      {"/assets/index-1a2b.js", 200, "text/javascript; charset=utf-8", "console.log('page')"},
      {"/images/tarnwick-nobagrund.png", 200, "image/png", "\x89PNG"},
      {"/tarnwick/bridge.js", 200, "text/javascript; charset=utf-8", ""},
      {"/tarnwick/other.js", 404, "application/json", R"({"error":"not found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Result res = client().Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
    if (!c.body.empty()) {
      EXPECT_EQ(res->body, c.body);
    }
    // Checked for each row, so the 404 answer must carry the protective headers as well.
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kPagePolicy);
  }
  httplib::Result script = client().Get("/tarnwick/bridge.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find(R"(const kind = "bridge";)"), std::string::npos);
  // The script lists the registered operations. The text is compared exactly, so their order
  // counts: it is the order of registration, with Greet ahead of GetUserProfile.
  EXPECT_NE(
      script->body.find(R"(const objects = {"App":{"Greet":{},"GetUserProfile":{},"Wait":{}}};)"),
      std::string::npos);
}

// Reads the event stream on a thread of its own until `until` says the text read is enough or the
// stream ends.
class StreamReader {
 public:
  StreamReader(int port, httplib::Headers headers, std::function<bool(const std::string&)> until)
      : thread_([this, port, headers, until] {
          httplib::Client cli("127.0.0.1", port);
          cli.set_read_timeout(30);
          // Returning false from this receiver makes httplib cancel the request, which is how
          // `until` ends the reading. It runs with mu_ held, so it must not call methods of this
          // reader, which would lock mu_ again.
          cli.Get("/events", headers, [&](const char* data, std::size_t size) {
            std::lock_guard lock(mu_);
            text_.append(data, size);
            changed_.notify_all();
            return !until(text_);
          });
          std::lock_guard lock(mu_);
          ended_ = true;
          changed_.notify_all();
        }) {}
  // Blocks until the request is over, so a test must make sure that `until` comes true or that the
  // bridge ends the stream. The 30 s read timeout covers a stream that falls silent.
  ~StreamReader() { thread_.join(); }

  // Waits up to 10 s until the text read holds `part`.
  bool WaitFor(const std::string& part) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return text_.find(part) != std::string::npos; });
  }
  bool WaitForEnd() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  // Declared last because the thread starts in the initialiser list and uses the members above at
  // once.
  std::thread thread_;
};

TEST_F(HttpBridgeTest, EmittedEventsArriveOnTheStream) {
  // An event is its name, one line of JSON data and a blank line that ends it. The reader's
  // condition refers to this string, so it is declared first and outlives the reader.
  const std::string event = "event: upload:progress\ndata: {\"id\":\"s1\",\"percent\":75}\n\n";
  StreamReader reader(bridge.port(), withToken(), [&](const std::string& text) {
    return text.find(event) != std::string::npos;
  });
  // Waits for the opening comment, which shows that the stream is up; an event emitted earlier
  // could be missed.
  ASSERT_TRUE(reader.WaitFor(": open\n\n"));
  bridge.Emit("upload:progress", {{"id", "s1"}, {"percent", 75}});
  EXPECT_TRUE(reader.WaitFor(event)) << reader.text();
}

TEST_F(HttpBridgeTest, StopEndsTheStreamsAndWaitsForCallsInProgress) {
  // The condition stays false, so the stream can end only from the bridge's side.
  StreamReader reader(bridge.port(), withToken(), [](const std::string&) { return false; });
  ASSERT_TRUE(reader.WaitFor(": open\n\n"));

  // Starts out as a failure, so an unanswered call cannot pass for a success. The caller thread
  // writes it and the test reads it only after the join.
  httplib::Result answer{nullptr, httplib::Error::Unknown};
  std::thread caller([&] { answer = post("/call/App/Wait", "[]", withToken()); });
  // Stop must not begin before the call is inside its handler, or there would be nothing to wait
  // for.
  while (!entered)
    std::this_thread::sleep_for(1ms);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    bridge.Stop();
    stopped = true;
  });
  // The stream has to end while the call is still blocked, so Stop may not wait for calls first.
  // From here to the joins the checks are EXPECT, not ASSERT: an early return would destroy
  // running threads and end the process.
  EXPECT_TRUE(reader.WaitForEnd());
  // Gives a Stop that fails to wait enough time to return and set the flag.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(stopped) << "Stop returned while a call was still running";
  {
    // Set under mu so that the handler cannot miss the wake-up between testing release and going
    // to sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  released.notify_all();
  caller.join();
  stopper.join();
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(answer);
  // The call that was in progress still gets its full answer instead of being cut off.
  EXPECT_EQ(answer->body, R"({"result":"done"})");
  EXPECT_FALSE(client().Get("/")) << "still accepting after Stop";
}

}  // namespace
}  // namespace shell
