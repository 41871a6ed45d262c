/*
 * Checks HttpClient and CheckUrl against small local servers. RecordingServer keeps the requests
 * it got, to compare what arrived with what was asked, and CannedServer writes raw bytes where a
 * test needs exact control of the answer or the raw request head; other tests register handlers of
 * their own. A response with an error status is still a value, while a transport failure, a
 * request refused before sending or a body over its bound is an error. Both server classes guard
 * what they record with a mutex, because it is written on a server thread and read by the test.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "support/http_server.h"
#include "support/scoped_env.h"

namespace net {
namespace {

using base::Context;

// A request as the server saw it.
using Seen = httplib::Request;

// A server that records every request and answers "answer to <METHOD>".
class RecordingServer {
 public:
  // The handlers are registered before the server starts, and they capture this, so the object
  // must stay in place while the server runs.
  RecordingServer() {
    const auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        // Stored before the answer is set, so once the client has its response, seen() already
        // holds the request.
        seen_.push_back(req);
      }
      res.status = 200;
      res.set_content("answer to " + req.method, "text/plain");
    };
    auto& s = server_.server();
    s.Get(".*", record).Post(".*", record).Put(".*", record).Patch(".*", record);
    s.Delete(".*", record).Options(".*", record);
    server_.Start();
  }
  std::string url() const { return server_.url(); }
  int port() const { return server_.port(); }
  // Returns a copy, so the caller can read it without holding the lock.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  support::TestHttpServer server_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
};

// Answers each connection with one fixed response, byte for byte, and closes it: for status
// lines that httplib would not send.
class CannedServer {
 public:
  explicit CannedServer(std::string response) : response_(std::move(response)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname below reads back which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    // Started once the listener is ready, because serve() polls it from the new thread.
    thread_ = std::thread([this] { serve(); });
  }
  // An idle loop looks at stop_ about every 20 ms. The join comes before the close so that the
  // thread does not poll a descriptor that is already closed.
  ~CannedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The head of the latest request, as received.
  std::string last_request() const {
    std::lock_guard lock(mu_);
    return last_request_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd pfd{listener_, POLLIN, 0};
      // A timeout and a failed poll both lead back to the check of stop_.
      if (::poll(&pfd, 1, 20) <= 0)
        continue;
      const int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0)
        continue;
      std::string request;
      char buf[4096];
      // The head may come in several pieces, so this reads on until the blank line that ends it.
      // If the client closes early, what has come so far is kept. A request body is not waited
      // for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(conn, buf, sizeof buf, 0);
        if (got <= 0)
          break;
        request.append(buf, static_cast<std::size_t>(got));
      }
      {
        // Stored before the response goes out, so a client that has its answer finds its own
        // request here.
        std::lock_guard lock(mu_);
        last_request_ = request;
      }
      // MSG_NOSIGNAL makes a write to a closed connection return an error; without it SIGPIPE
      // would end the whole test program.
      EXPECT_EQ(::send(conn, response_.data(), response_.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(response_.size()));
      ::close(conn);
    }
  }

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  // Set by the destructor and read by the serving thread without the mutex, hence atomic.
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string last_request_;
  std::thread thread_;
};

TEST(HttpClientTest, MethodsBodiesAndHeadersArriveAsSent) {
  RecordingServer server;
  HttpClient client;
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::vector<Header> headers;
    std::optional<std::string> content_length;  // nullopt: the request must have none
  };
  const std::string big(3 << 20, 'x');  // large enough that libcurl would ask for 100-continue
  // Without a body, POST must still send Content-Length: 0, while GET, DELETE and OPTIONS send no
  // such header. A DELETE that has a body sends its length, 11 for {"ids":[1]}.
  const std::vector<Case> cases = {
      {"GET", std::nullopt, {{"X-Trace", "t1"}}, std::nullopt},
      {"DELETE", std::nullopt, {}, std::nullopt},
      {"POST", "{\"a\":1}", {{"Content-Type", "application/json"}}, "7"},
      {"POST", std::nullopt, {}, "0"},
      {"PATCH", "{\"b\":2}", {{"Content-Type", "application/json"}}, "7"},
      {"PUT", big, {{"Content-Type", "application/octet-stream"}}, std::to_string(big.size())},
      {"DELETE", "{\"ids\":[1]}", {}, "11"},
      {"OPTIONS", std::nullopt, {{"X-Trace", "t2"}, {"X-Other", "o"}}, std::nullopt},
  };
  // One client serves all rows, so a method, body or header left over from one request would show
  // up in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    auto response = client.Do(
        Context(), HttpRequest{c.method, server.url() + "/items/1?x=y", c.headers, c.body});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "answer to " + c.method);

    // Requests run one at a time, so the last one recorded belongs to this row.
    const Seen seen = server.seen().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/items/1?x=y");
    EXPECT_EQ(seen.body, c.body.value_or(""));
    // The count is compared as well, because get_header_value gives an empty string for a header
    // that is absent.
    EXPECT_EQ(seen.get_header_value_count("Content-Length") == 1, c.content_length.has_value());
    EXPECT_EQ(seen.get_header_value("Content-Length"), c.content_length.value_or(""));
    for (const Header& h : c.headers) {
      ASSERT_EQ(seen.headers.count(h.name), 1u) << h.name;
      EXPECT_EQ(seen.headers.find(h.name)->second, h.value);
    }
    // Nothing of libcurl's own making beyond what the transport needs.
    EXPECT_EQ(seen.headers.count("Expect"), 0u);
    EXPECT_EQ(seen.headers.count("Accept"), 0u);
    // libcurl adds a form Content-Type of its own to a POST with a body, so the header is allowed
    // only where the row gave one.
    const bool typed =
        std::ranges::any_of(c.headers, [](const Header& h) { return h.name == "Content-Type"; });
    EXPECT_EQ(seen.headers.count("Content-Type"), typed ? 1u : 0u);
  }
}

TEST(HttpClientTest, HeadReadsHeadersOnly) {
  support::TestHttpServer server;
  std::string method;
  // httplib hands HEAD requests to the GET handlers, so the recorded method shows which of the two
  // was sent.
  server.server().Get("/blob", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    res.set_content(std::string(1000, 'b'), "application/octet-stream");
  });
  server.Start();
  HttpClient client;
  auto response = client.Do(Context(), HttpRequest{"HEAD", server.url() + "/blob", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(method, "HEAD");
  EXPECT_EQ(response->status, 200);
  // The header gives the 1000 bytes that a GET would bring, but none of them follow; a client that
  // waited for them would stall.
  EXPECT_EQ(response->HeaderValue("content-length"), "1000");
  EXPECT_EQ(response->body, "");
}

TEST(HttpClientTest, EmptyHeaderValueIsSent) {
  // CannedServer keeps the head as raw text, where a header with an empty value can be told from a
  // missing one.
  CannedServer server("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  HttpClient client;
  // libcurl reads a header line with nothing after the colon as an order to leave that header out,
  // so an empty value has to be passed to it in another form.
  auto response =
      client.Do(Context(), HttpRequest{"GET", server.url(), {{"X-Empty", ""}}, std::nullopt});
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_NE(server.last_request().find("\r\nX-Empty:\r\n"), std::string::npos)
      << server.last_request();
}

TEST(HttpClientTest, PathIsSentAsWritten) {
  RecordingServer server;
  HttpClient client;
  // By default libcurl folds dot segments, which would turn this into /bucket/b/c%2Fd, a different
  // path. The dots and the escaped slash must both arrive untouched.
  const std::string target = "/bucket/a/../b/./c%2Fd";
  auto response = client.Do(Context(), HttpRequest{"GET", server.url() + target, {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(server.seen().back().target, target);
}

TEST(HttpClientTest, ErrorStatusesAreResponses) {
  support::TestHttpServer server;
  // The status comes from the path, so /status/404 answers 404 and one handler serves the whole
  // list.
  server.server().Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_header("X-Request-Id", "abc");
    res.set_content("{\"error\":\"nope\"}", "application/json");
  });
  server.Start();
  HttpClient client;
  for (const int status : {400, 401, 404, 409, 422, 429, 500, 503}) {
    auto response = client.Do(
        Context(), HttpRequest{"GET", server.url() + "/status/" + std::to_string(status), {}, {}});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, "{\"error\":\"nope\"}");
    // Header names are looked up without regard to case, and an absent header reads as an empty
    // string.
    EXPECT_EQ(response->HeaderValue("x-request-id"), "abc");
    EXPECT_EQ(response->HeaderValue("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response->HeaderValue("X-Absent"), "");
  }
}

TEST(HttpClientTest, GatheredBodiesStayWithinTheirBound) {
  support::TestHttpServer server;
  // The path gives status and size: /200/4097 answers 200 with a body of 4097 bytes.
  server.server().Get("/(\\d+)/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content(std::string(std::stoul(req.matches[2]), 'x'), "text/plain");
  });
  server.Start();
  HttpClient client;
  // The bound is inclusive: 4096 bytes pass and 4097 fail. A sink does not lift it for an error
  // status, whose body is still gathered, so the 404 of 1 << 20 bytes fails while the 200 of the
  // same size passes through the sink.
  const struct {
    int status;
    std::size_t size;
    bool sink;  // a 2xx body goes to the sink and is not bounded
    bool ok;
  } cases[] = {
      {200, 4096, false, true},     {200, 4097, false, false},   {500, 4096, false, true},
      {500, 1 << 20, false, false}, {404, 1 << 20, true, false}, {200, 1 << 20, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.size << (c.sink ? " sink" : ""));
    HttpRequest request{"GET", fmt::format("{}/{}/{}", server.url(), c.status, c.size), {}, {}};
    request.max_body_bytes = 4096;
    std::size_t sunk = 0;
    if (c.sink) {
      // Counts the bytes instead of keeping them; the empty status returned lets the transfer go
      // on.
      request.body_sink = [&sunk](const HttpResponse&, std::string_view chunk) -> base::Status {
        sunk += chunk.size();
        return {};
      };
    }
    auto response = client.Do(Context(), request);
    ASSERT_EQ(response.has_value(), c.ok) << (response ? "" : response.error().message());
    if (!c.ok) {
      EXPECT_NE(response.error().message().find("the answer's body is larger than 4096 bytes"),
                std::string::npos)
          << response.error().message();
    } else {
      EXPECT_EQ(response->status, c.status);
      // The body goes either to the response or to the sink, so the sum must match the size in
      // both cases.
      EXPECT_EQ(response->body.size() + sunk, c.size);
    }
  }
}

TEST(HttpClientTest, StatusTextKeepsServerReasonOrFallsBackToStandard) {
  // A reason phrase from the server is kept even when it is unusual. A missing or blank one is
  // filled in with the standard phrase, and 299, which has none, stays a bare number without a
  // trailing space.
  struct Case {
    std::string status_line;
    int status;
    std::string status_text;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"HTTP/1.1 200 Fine, thanks", 200, "200 Fine, thanks"},
      {"HTTP/1.1 422 Unprocessable Content", 422, "422 Unprocessable Content"},
      {"HTTP/1.1 204", 204, "204 No Content"},
      {"HTTP/1.1 503 ", 503, "503 Service Unavailable"},
      {"HTTP/1.0 429", 429, "429 Too Many Requests"},
      {"HTTP/1.1 299", 299, "299"},
  };
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    // Each server holds a single fixed response, so every row needs a server of its own.
    CannedServer server(c.status_line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    auto response = client.Do(Context(), HttpRequest{"GET", server.url(), {}, {}});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->status_text, c.status_text);
    // The two bytes are sent after the 204 as well, but that status has no body by definition, so
    // the client must not deliver them.
    EXPECT_EQ(response->body, c.status == 204 ? "" : "hi");
  }
}

TEST(HttpClientTest, RedirectTurnsPostIntoGetAndKeepsOnlyFinalHeaders) {
  support::TestHttpServer server;
  std::mutex mu;
  std::vector<Seen> arrived;
  // The path names the redirect status, so /old/302 answers 302 and one handler covers the three
  // codes.
  server.server().Post("/old/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // Sent with the redirect alone, so finding it in the final response would mean that headers of
    // the two answers were mixed.
    res.set_header("X-Hop", "first");
    res.set_redirect("/new", std::stoi(req.matches[1]));
  });
  server.server().Get("/new", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      arrived.push_back(req);
    }
    res.set_header("X-Final", "yes");
    res.set_content("landed", "text/plain");
  });
  server.Start();
  HttpClient client;
  for (const int code : {301, 302, 303}) {
    SCOPED_TRACE(code);
    auto response = client.Do(Context(), HttpRequest{"POST",
                                                     server.url() + "/old/" + std::to_string(code),
                                                     {{"Content-Type", "application/json"}},
                                                     "{\"x\":1}"});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->status_text, "200 OK");
    EXPECT_EQ(response->body, "landed");
    EXPECT_EQ(response->HeaderValue("X-Final"), "yes");
    EXPECT_EQ(response->HeaderValue("X-Hop"), "");
    EXPECT_EQ(response->HeaderValue("Location"), "");
    // This lock ends with the loop body, before the next request makes the handler take it.
    std::lock_guard lock(mu);
    ASSERT_FALSE(arrived.empty());
    EXPECT_EQ(arrived.back().method, "GET");
    EXPECT_EQ(arrived.back().body, "");
  }
}

TEST(HttpClientTest, RedirectToAnotherHostDropsCredentials) {
  // Declared before origin and so destroyed after it, because a handler of origin builds its
  // redirect from this server's URL.
  support::TestHttpServer elsewhere;
  support::TestHttpServer origin;
  std::mutex mu;
  std::map<std::string, std::string> authorization;  // path -> header as received
  const auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    authorization[req.path] = req.get_header_value("Authorization");
    res.set_content("ok", "text/plain");
  };
  elsewhere.server().Get("/landing", record);
  origin.server().Get("/landing", record);
  elsewhere.Start();
  origin.server().Get("/to-self", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/landing");
  });
  origin.server().Get("/to-elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url() + "/landing?moved");
  });
  origin.Start();

  HttpClient client;
  const std::vector<Header> headers = {{"Authorization", "Bearer secret"}};
  auto same = client.Do(Context(), HttpRequest{"GET", origin.url() + "/to-self", headers, {}});
  ASSERT_TRUE(same.has_value()) << same.error().message();
  {
    // The inner block gives the lock back before the next request, whose handler needs it; holding
    // it across the call would block both sides.
    std::lock_guard lock(mu);
    EXPECT_EQ(authorization["/landing"], "Bearer secret");
    // Cleared so that the entry read at the end can come only from the second redirect.
    authorization.clear();
  }
  auto away = client.Do(Context(), HttpRequest{"GET", origin.url() + "/to-elsewhere", headers, {}});
  ASSERT_TRUE(away.has_value()) << away.error().message();
  EXPECT_EQ(away->body, "ok");
  std::lock_guard lock(mu);
  // Proves that the landing page was reached: operator[] on a missing key would also give an empty
  // string and let the next check pass.
  ASSERT_EQ(authorization.count("/landing"), 1u);
  EXPECT_EQ(authorization["/landing"], "");
}

TEST(HttpClientTest, RedirectLoopEndsInAnError) {
  support::TestHttpServer server;
  server.server().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.Start();
  HttpClient client;
  auto response = client.Do(Context(), HttpRequest{"GET", server.url() + "/loop", {}, {}});
  ASSERT_FALSE(response.has_value());
  // The tenth redirect is the last one followed, and running into the limit is an error, not the
  // last redirect handed back as a response.
  EXPECT_EQ(response.error().message(),
            "GET \"" + server.url() + "/loop\": Maximum (10) redirects followed");
}

TEST(HttpClientTest, CompressedAnswersAreDecoded) {
  support::TestHttpServer server;
  const std::string text(64 * 1024, 'z');
  server.server().Get("/text", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "text/plain");  // httplib compresses it for a client that accepts it
  });
  server.Start();
  HttpClient client;
  auto response = client.Do(Context(), HttpRequest{"GET", server.url() + "/text", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error().message();
  // Shows that the body did travel compressed; without this the comparison below would pass for
  // plain text too and prove nothing about decoding.
  EXPECT_NE(response->HeaderValue("Content-Encoding"), "");
  EXPECT_EQ(response->body, text);
}

TEST(HttpClientTest, RefusedConnectionNamesMethodAndUrl) {
  HttpClient client;
  // The test counts on nothing listening on port 9 of the loopback address, so that the connection
  // is refused at once.
  auto response = client.Do(Context(), HttpRequest{"POST", "http://127.0.0.1:9/x", {}, "{}"});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), base::ErrorKind::kGeneric);
  // Only the start and the end are compared, because the text between them holds the elapsed time,
  // which varies.
  EXPECT_TRUE(response.error().message().starts_with(
      "POST \"http://127.0.0.1:9/x\": Failed to connect to 127.0.0.1 port 9 after "))
      << response.error().message();
  EXPECT_TRUE(response.error().message().ends_with(": Couldn't connect to server"))
      << response.error().message();
}

TEST(HttpClientTest, RequestsThatCannotBeSentFailBeforeSending) {
  RecordingServer server;
  HttpClient client;
  // The error is matched as a prefix, so a row that stops after the colon fixes the method and URL
  // and leaves the reason open.
  struct Case {
    HttpRequest request;
    std::string error;
  };
  // The line break in the X-Evil value must be refused, because written as it stands it would add
  // a second header, X-Injected, to the request.
  const Case cases[] = {
      {{"GET", "not a url", {}, {}}, "GET \"not a url\": "},
      {{"GET", "ftp://127.0.0.1/file", {}, {}},
       "GET \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\""},
      {{"GET", server.url() + "/a b", {}, {}}, "GET \"" + server.url() + "/a b\": "},
      {{"BAD METHOD", server.url(), {}, {}},
       "BAD METHOD \"" + server.url() + "\": invalid method \"BAD METHOD\""},
      {{"GET", server.url(), {{"X-Evil", "a\r\nX-Injected: 1"}}, {}},
       "GET \"" + server.url() + "\": invalid header field \"X-Evil\""},
      {{"GET", server.url(), {{"Bad Name", "v"}}, {}},
       "GET \"" + server.url() + "\": invalid header field \"Bad Name\""},
  };
  for (const Case& c : cases) {
    auto response = client.Do(Context(), c.request);
    ASSERT_FALSE(response.has_value()) << c.request.url;
    EXPECT_TRUE(response.error().message().starts_with(c.error)) << response.error().message();
  }
  // Most rows point at this running server, so an empty record shows that they were refused before
  // anything was sent.
  EXPECT_TRUE(server.seen().empty());
}

TEST(CheckUrlTest, AcceptsAbsoluteHttpUrlsOnly) {
  // The scheme may be in upper case, and an IPv6 host is accepted in brackets.
  for (const char* url : {"http://127.0.0.1:8080/a?b=c", "https://example.com",
                          "HTTPS://Example.com/path%20x", "http://[::1]:9/"}) {
    EXPECT_TRUE(CheckUrl(url).has_value()) << url;
  }
  // These lack a scheme or a host, use another scheme, have a space in the host or give a port
  // above 65535.
  for (const char* url : {"", "example.com/x", "/relative", "ftp://example.com/", "http://",
                          "http://exa mple.com/", "https://host:99999/"}) {
    auto checked = CheckUrl(url);
    ASSERT_FALSE(checked.has_value()) << url;
    EXPECT_TRUE(checked.error().message().starts_with("parse \"" + std::string(url) + "\": "))
        << checked.error().message();
  }
  EXPECT_EQ(CheckUrl("ftp://example.com/").error().message(),
            "parse \"ftp://example.com/\": unsupported protocol scheme \"ftp\"");
}

TEST(HttpClientTest, LoopbackBypassesProxyOtherHostsUseIt) {
  RecordingServer proxy;
  RecordingServer target;
  support::ScopedEnv env;
  // The name is in lower case because libcurl ignores HTTP_PROXY in capitals for http URLs. Both
  // spellings of no_proxy are cleared so that a setting of the machine cannot steer requests past
  // the proxy.
  env.Set("http_proxy", proxy.url()).Unset("no_proxy").Unset("NO_PROXY");
  HttpClient client;

  const std::string port = std::to_string(target.port());
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/direct", "http://127.1.2.3:" + port + "/direct",
        "http://localhost:" + port + "/direct"}) {
    auto response = client.Do(Context(), HttpRequest{"GET", url, {}, {}});
    // 127.1.2.3 is loopback too but the server only listens on 127.0.0.1: refused, not proxied.
    if (url.find("127.1.2.3") != std::string::npos) {
      EXPECT_FALSE(response.has_value());
      continue;
    }
    ASSERT_TRUE(response.has_value()) << url << ": " << response.error().message();
  }
  EXPECT_EQ(target.seen().size(), 2u);
  EXPECT_TRUE(proxy.seen().empty());

  // The .invalid domain is reserved and does not resolve, so an answer can come only from the
  // proxy, which gets the host name unresolved.
  auto proxied = client.Do(Context(), HttpRequest{"GET", "http://tarnwick.invalid/far", {}, {}});
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message();
  ASSERT_EQ(proxy.seen().size(), 1u);
  // The Host header must name the site asked for, not the proxy that the connection goes to.
  EXPECT_EQ(proxy.seen().front().headers.find("Host")->second, "tarnwick.invalid");
}

}  // namespace
}  // namespace net
