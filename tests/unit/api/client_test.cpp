/*
 * Drives api::Client over loopback connections and checks both ends: what the server received, and
 * the value, error and log lines on the caller's side. The ClientTest fixture records a request in
 * seen_ and replies with whatever Answer set last, so a test sets the answer, makes the call and
 * then reads Last. The handlers run on the server's threads, which is why the recorded request and
 * the prepared answer are guarded by mu_. The tests of time limits use SilentService in place of
 * the fixture, because they need a peer that never replies.
 */
#include "api/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "api/health.h"
#include "api/payments.h"
#include "base/log.h"
#include "support/http_server.h"

namespace api {
namespace {

struct Item {
  std::string Name;
  std::int64_t Size = 0;
};

}  // namespace
}  // namespace api

// A specialization has to stand in a namespace that encloses base, so api is closed before it and
// reopened after it. The name api::Item still reaches the struct inside the unnamed namespace. The
// tests rely on the lower-case keys given here.
template <>
struct base::Record<api::Item> {
  static constexpr std::string_view kName = "Item";
  static constexpr auto kFields = std::make_tuple(base::Field("Name", "name", &api::Item::Name),
                                                  base::Field("Size", "size", &api::Item::Size));
};

namespace api {
namespace {

// What the server saw of the last request.
struct Seen {
  std::string method, target, body, authorization, content_type, accept;
  bool has_authorization = false;
  bool has_accept = false;
  int count = 0;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One lock covers both the recording and the reply, so a request cannot be paired with half of
    // a changed answer. A missing header reads as an empty string; the has_ flags tell it apart
    // from a header that is present but empty.
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.method = req.method;
      seen_.target = req.target;
      seen_.body = req.body;
      seen_.has_authorization = req.has_header("Authorization");
      seen_.authorization = req.get_header_value("Authorization");
      seen_.content_type = req.get_header_value("Content-Type");
      seen_.has_accept = req.has_header("Accept");
      seen_.accept = req.get_header_value("Accept");
      ++seen_.count;
      // Keeps the distinct values over the whole test, where seen_ has just the last one. A
      // request without the header adds the empty string.
      authorizations_.insert(seen_.authorization);
      res.status = status_;
      res.set_content(answer_, "application/json");
    };
    auto& s = server_.server();
    s.Get(".*", record).Post(".*", record).Patch(".*", record).Delete(".*", record);
    server_.Start();
  }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    answer_ = std::move(body);
  }
  // Returns a copy, so the caller can compare fields without holding the lock.
  Seen Last() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // The path is appended to the server's address and becomes the client's base. An empty token
  // gives a signed-out client.
  std::shared_ptr<Client> MakeClient(const std::string& path = "/base",
                                     const std::string& token = "tok") {
    auto client =
        std::make_shared<Client>(server_.url() + path, std::make_shared<net::HttpClient>());
    client->SetAuthToken(token);
    return client;
  }

  std::mutex mu_;
  Seen seen_;
  std::set<std::string> authorizations_;
  int status_ = 200;
  std::string answer_;
  // Last, so that it stops (and its handlers end) before the state they use goes away.
  support::TestHttpServer server_;
};

TEST_F(ClientTest, SendsTheRequestAsFramedAndDecodesTheAnswer) {
  Answer(200, R"({"name": "report.pdf", "size": 42, "extra": [1, 2]})");
  base::LogCapture log;
  auto client = MakeClient();
  Item sent{"a \"quoted\" name", 7};
  Item got;
  ASSERT_TRUE(client->Post("/projects?x=1", sent, got).has_value());
  EXPECT_EQ(got.Name, "report.pdf");
  EXPECT_EQ(got.Size, 42);

  Seen seen = Last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/base/projects?x=1");
  // Both sides are parsed first, so key order and spacing in the body do not matter.
  EXPECT_EQ(nlohmann::json::parse(seen.body),
            nlohmann::json::parse(R"({"name": "a \"quoted\" name", "size": 7})"));
  EXPECT_EQ(seen.authorization, "Bearer tok");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.accept, "application/json");

  const std::string url = server_.url() + "/base/projects?x=1";
  // The status text already starts with the code, hence "200 200 OK". The comparison is of the
  // whole list, so an extra line, such as one with the body, would fail it.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"API Request: POST " + url + " (Auth: true)",
                                                   "API Response: 200 200 OK"}));
}

TEST_F(ClientTest, ARefusedTokenIsReportedForEachRequestThatCarriedOne) {
  auto client = MakeClient();
  std::mutex refused_mu;
  std::vector<std::string> refused;
  client->OnUnauthorized([&](const std::string& token) {
    std::lock_guard lock(refused_mu);
    refused.push_back(token);
  });
  Item got;
  Answer(403, "{}");
  EXPECT_FALSE(client->Get("/forbidden", got).has_value());  // refused the act, not the token
  Answer(401, R"({"error":"token expired"})");
  auto failed = client->Get("/expired", got);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().http_status(), 401);  // the caller still hears the service's answer
  EXPECT_EQ(failed.error().message(),
            R"(API error: 401 Unauthorized (401): {"error":"token expired"})");
  // This call frames its errors separately from Get, so its report of a refused token is checked
  // on its own. It accounts for the second "tok" in the list below.
  EXPECT_FALSE(client->GetPaymentStatus("cs_1").has_value());
  client->SetAuthToken("");
  EXPECT_FALSE(client->Get("/anonymous", got).has_value());  // no token, nothing to refuse
  EXPECT_EQ(refused, (std::vector<std::string>{"tok", "tok"}));
}

// A service that takes connections and never answers: the kernel completes the handshake on the
// listening socket, and nothing ever reads the request.
class SilentService {
 public:
  SilentService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, which lets the kernel pick a free one; getsockname then writes
    // the chosen port back into address. The order matters, as the port is known only after bind.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // A constructor cannot use the ASSERT macros, which return from the function, so the failure
      // is recorded without leaving.
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentService() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The first two cases set the other limit to zero, so the error text shows which bound ended the
// request. The third keeps the default limits and is ended by cancelling the bound context after
// 200 ms.
TEST(ClientLimitsTest, ASilentServiceEndsByTheLimitsOrTheBoundToken) {
  using namespace std::chrono_literals;
  SilentService silent;
  struct Case {
    std::string name;
    RequestLimits limits;
    std::chrono::milliseconds cancel_after;  // of the bound token; 0: never
    std::string want;                        // in the error's text
  } cases[] = {
      {"no byte for the low-speed time", {.low_speed_time = 1s, .total = 0ms}, 0ms, "too slow"},
      {"the total bound", {.low_speed_time = 0s, .total = 300ms}, 0ms, "context deadline exceeded"},
      {"the application ends", {}, 200ms, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(silent.url(), std::make_shared<net::HttpClient>(), c.limits);
    const auto app = base::Context::WithCancel(base::Context::Background());
    client.BindContext(app);
    std::thread canceller([&] {
      if (c.cancel_after.count() > 0 && !app.WaitFor(c.cancel_after))
        app.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto projects = client.GetProjects();
    const auto took = std::chrono::steady_clock::now() - started;
    // Wakes a canceller that is still waiting when the request has ended early, so the join does
    // not sit out the delay.
    app.Cancel();
    // Has to come before the ASSERT below: a return with the thread still joinable would terminate
    // the program, and the thread refers to locals of this loop.
    canceller.join();
    ASSERT_FALSE(projects.has_value());
    EXPECT_NE(projects.error().message().find(c.want), std::string::npos)
        << projects.error().message();
    // Loose against the longest limit set here, 1 s, to allow for a slow machine.
    EXPECT_LT(took, 4s);
  }
}

TEST_F(ClientTest, WithoutATokenTheRequestStillGoesOutAfterAWarning) {
  Answer(200, "");
  base::LogCapture log;
  auto client = MakeClient("/base", "");
  ASSERT_TRUE(client->Request("DELETE", "/projects/1", kNone, kNone).has_value());
  Seen seen = Last();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_FALSE(seen.has_authorization);
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.content_type, "application/json");  // on every request, with or without a body
  const std::string url = server_.url() + "/base/projects/1";
  auto lines = log.Lines();
  // The lines are read by index next, so a short log must stop the test here.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Warning: Making request to DELETE " + url + " without authentication token");
  EXPECT_EQ(lines[1], "API Request: DELETE " + url + " (Auth: false)");
}

// An empty body counts as success with 200 as well as 204. For a failure the message holds the
// status text, the code in brackets and the raw body, whether or not that is JSON; with an empty
// body, as for 500, it ends in a colon and a space.
TEST_F(ClientTest, SortsAnswersByStatus) {
  auto client = MakeClient();
  struct Case {
    int status;
    std::string body;
    bool want_ok;
    std::string want_error;
  } cases[] = {
      {204, "", true, ""},
      {200, "", true, ""},
      {404, R"({"error":"User not found"})", false,
       R"(API error: 404 Not Found (404): {"error":"User not found"})"},
      {500, "", false, "API error: 500 Internal Server Error (500): "},
      {422, "not json at all", false, "API error: 422 Unprocessable Entity (422): not json at all"},
  };
  for (const auto& c : cases) {
    Answer(c.status, c.body);
    base::LogCapture log;
    // Filled beforehand, so that a record cleared by an empty answer would be noticed.
    Item got{"initial", 1};
    auto status = client->Get("/items/1", got);
    EXPECT_EQ(status.has_value(), c.want_ok) << c.status;
    if (c.want_ok) {
      EXPECT_EQ(got.Name, "initial");  // nothing to decode: the record keeps its values
      continue;
    }
    EXPECT_EQ(status.error().message(), c.want_error);
    EXPECT_EQ(status.error().http_status(), c.status);
    EXPECT_EQ(log.Lines().back(), "Error Response Body: " + c.body);
  }
}

// A null answer is a valid empty list, but HTML under a 200 is an error unless the caller passes
// kNone, which skips decoding. The text "42" is not converted for an integer field.
TEST_F(ClientTest, DecodingIsStrictAndOptional) {
  auto client = MakeClient();

  Answer(200, "null");
  std::vector<Item> list;
  ASSERT_TRUE(client->Get("/items", list).has_value());
  EXPECT_TRUE(list.empty());

  Answer(200, "<html>oops</html>");
  Item got;
  auto bad = client->Get("/items/1", got);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("error decoding response: "))
      << bad.error().message();
  EXPECT_TRUE(client->Get("/items/1", kNone).has_value());  // nothing asked for, nothing decoded

  Answer(200, R"({"name": "x", "size": "42"})");
  auto mismatch = client->Get("/items/1", got);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_TRUE(mismatch.error().message().starts_with("error decoding response: "));
}

// The join is plain concatenation: "/base/" and "/projects" give two slashes, and an empty base
// path adds nothing.
TEST_F(ClientTest, JoinsBaseAndPathAsTheyStand) {
  Answer(200, "{}");
  Item got;
  ASSERT_TRUE(MakeClient("/base/")->Get("/projects", got).has_value());
  EXPECT_EQ(Last().target, "/base//projects");
  ASSERT_TRUE(MakeClient("")->Get("/projects", got).has_value());
  EXPECT_EQ(Last().target, "/projects");
}

TEST_F(ClientTest, TransportAndURLFailures) {
  // Counts on nothing listening on port 1, so that the connection itself fails.
  Client refused("http://127.0.0.1:1", std::make_shared<net::HttpClient>());
  auto sent = refused.Get("/up", kNone);
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().message().starts_with("error making request: "))
      << sent.error().message();

  // The bracket of the IPv6 address is never closed, so the URL is rejected before a connection is
  // tried. The log capture starts after the first client's request and sees this call alone.
  Client malformed("http://[::1", std::make_shared<net::HttpClient>());
  base::LogCapture log;
  auto created = malformed.Get("/up", kNone);
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error().message().starts_with("error creating request: "))
      << created.error().message();
  EXPECT_TRUE(log.Lines().empty());  // nothing was sent, nothing logged
}

// One thread keeps changing the token while three others send 15 requests each. The two tokens are
// runs of a single letter, so a value mixed from both, or cut short, matches neither. The empty
// token sends no header and is a third valid outcome.
TEST_F(ClientTest, EveryRequestReadsOneWholeToken) {
  Answer(200, "{}");
  auto client = MakeClient("/base", "");
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; !stop; ++i)
      client->SetAuthToken(i % 3 == 0 ? "" : (i % 3 == 1 ? a : b));
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(client->Get("/check", kNone).has_value());
    });
  }
  for (auto& s : senders)
    s.join();
  // Set after the senders have finished, so the token keeps changing for as long as requests go
  // out.
  stop = true;
  flipper.join();
  std::lock_guard lock(mu_);
  // Shows that the changes reached the wire: with a single value seen, the loop below would prove
  // nothing.
  EXPECT_GE(authorizations_.size(), 2u);
  for (const auto& token : authorizations_) {
    EXPECT_TRUE(token.empty() || token == "Bearer " + a || token == "Bearer " + b) << token;
  }
}

// The failure text is the general API error with a prefix; the body of the 503 is quoted raw and
// not decoded into the health record.
TEST_F(ClientTest, HealthCheck) {
  auto client = MakeClient();
  Answer(200, R"({"status": "ok"})");
  auto healthy = client->CheckHealth();
  ASSERT_TRUE(healthy.has_value());
  EXPECT_EQ(healthy->Status, "ok");
  EXPECT_EQ(Last().target, "/base/up");

  Answer(503, R"({"status": "down", "error": "db"})");
  auto down = client->CheckHealth();
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(
      down.error().message(),
      R"(health check failed: API error: 503 Service Unavailable (503): {"status": "down", "error": "db"})");
}

// GetPaymentStatus differs from the general calls: it refuses to send without a token, sends no
// Accept header, logs nothing and words its failures in its own way.
TEST_F(ClientTest, PaymentStatusHasItsOwnFrame) {
  auto signed_out = MakeClient("/base", "");
  Answer(200, R"({"status": "succeeded"})");
  auto refused = signed_out->GetPaymentStatus("cs_1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "API key not set");
  EXPECT_EQ(Last().count, 0);  // nothing was sent

  auto client = MakeClient();
  base::LogCapture log;
  // The slash, space and question mark must arrive as %2F, %20 and %3F, or the id would split the
  // path or start a query.
  auto paid = client->GetPaymentStatus("cs_1/2 x?");
  ASSERT_TRUE(paid.has_value()) << paid.error().message();
  EXPECT_EQ(paid->Status, "succeeded");
  Seen seen = Last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/base/payment/status/cs_1%2F2%20x%3F");
  EXPECT_EQ(seen.authorization, "Bearer tok");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_FALSE(seen.has_accept);
  EXPECT_TRUE(log.Lines().empty());  // no diagnostic lines on this road

  // A 201 is an error on this call, even though its body would decode.
  Answer(201, R"({"status": "pending"})");
  auto created = client->GetPaymentStatus("cs_1");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message(),
            R"(failed to get payment status: 201 Created - {"status": "pending"})");
}

}  // namespace
}  // namespace api
