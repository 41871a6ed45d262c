/*
 * Checks that a request ends soon after its Context or a client limit says so, even when the
 * server stays silent. The fixture's /stall handler counts a request, wakes whoever waits for it
 * and holds the answer until the fixture is destroyed; a mutex guards the counter and the release
 * flag, which server threads share with the test. The error kind tells the causes apart: canceled
 * or deadline exceeded for the Context, generic for the client's own limits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/http_client.h"
#include "support/http_server.h"

namespace net {
namespace {

using base::Context;
using base::ErrorKind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far above the few milliseconds a cancel takes, far below the stall, so it cannot flake.
constexpr auto kPrompt = 2s;

// A server whose /stall handler does not answer until the test ends (at most 10 s), and which
// counts the requests that reached it; /quick answers at once.
class StallingServerTest : public ::testing::Test {
 protected:
  StallingServerTest() {
    const auto stall = [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++arrived_;
      cv_.notify_all();
      // Waiting gives up the mutex, so arrived() and the destructor can take it while the request
      // is held.
      cv_.wait_for(lock, 10s, [this] { return released_; });
      res.set_content("late", "text/plain");
    };
    server_.server().Get("/stall", stall).Post("/stall", stall);
    server_.server().Get("/quick", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("quick", "text/plain");
    });
    server_.Start();
  }
  // The flag is set under the lock, so a handler between its check and its wait cannot miss the
  // wake-up. This body runs before server_ is destroyed, so held handlers are let go before the
  // server stops.
  ~StallingServerTest() override {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::string stallUrl() const { return server_.url() + "/stall"; }
  int arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }
  // True once a request is held in the handler.
  bool waitArrived() {
    std::unique_lock lock(mu_);
    // The predicate is tested before waiting, so a request that arrived earlier counts too; the
    // result is false if none comes within 10 s.
    return cv_.wait_for(lock, 10s, [this] { return arrived_ > 0; });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
  support::TestHttpServer server_;  // stopped before the members above go
};

TEST_F(StallingServerTest, CancelEndsSilentRequestPromptly) {
  HttpClient client;
  Context ctx = Context::WithCancel(Context::Background());
  // Written by the canceller and read only after the join, so it needs no lock.
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    // Waits until the server holds the request, so the cancel hits one in flight and not one still
    // to be sent.
    ASSERT_TRUE(waitArrived());
    cancelled_at = Clock::now();
    ctx.Cancel();
  });
  auto response = client.Do(ctx, HttpRequest{"GET", stallUrl(), {}, {}});
  const auto ended_at = Clock::now();
  // Joined before the assertions, because ASSERT_FALSE may return early and destroying a joinable
  // thread ends the program.
  canceller.join();

  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), ErrorKind::kCanceled);
  EXPECT_EQ(response.error().message(), "GET \"" + stallUrl() + "\": context canceled");
  EXPECT_LT(ended_at - cancelled_at, kPrompt);
}

TEST_F(StallingServerTest, DeadlineEndsRequestWithDeadlineExceeded) {
  HttpClient client;
  const auto started = Clock::now();
  auto response = client.Do(Context::WithTimeout(Context::Background(), 200ms),
                            HttpRequest{"POST", stallUrl(), {}, "{}"});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), ErrorKind::kDeadlineExceeded);
  EXPECT_EQ(response.error().message(), "POST \"" + stallUrl() + "\": context deadline exceeded");
  EXPECT_LT(Clock::now() - started, 200ms + kPrompt);
}

TEST_F(StallingServerTest, ClientTimeoutEndsRequest) {
  HttpClient client(HttpClientOptions{.timeout = 200ms});
  const auto started = Clock::now();
  auto response = client.Do(Context(), HttpRequest{"GET", stallUrl(), {}, {}});
  ASSERT_FALSE(response.has_value());
  // A transport limit, not the caller's Context.
  EXPECT_EQ(response.error().kind(), ErrorKind::kGeneric);
  EXPECT_TRUE(response.error().message().starts_with("GET \"" + stallUrl() + "\": "));
  EXPECT_NE(response.error().message().find("timed out"), std::string::npos)
      << response.error().message();
  EXPECT_LT(Clock::now() - started, 200ms + kPrompt);
}

TEST_F(StallingServerTest, ASilentPeerFailsTheLowSpeedLimit) {
  HttpClient client;
  HttpRequest request{"GET", stallUrl(), {}, {}};
  request.connect_timeout = 1s;
  // The server accepts the connection, so the connect limit does not trip; what ends the request
  // is 1 s without data.
  request.low_speed_time = 1s;
  const auto started = Clock::now();
  auto response = client.Do(Context(), request);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), ErrorKind::kGeneric);
  EXPECT_NE(response.error().message().find("too slow"), std::string::npos)
      << response.error().message();
  EXPECT_LT(Clock::now() - started, 1s + kPrompt);
}

TEST_F(StallingServerTest, DoneContextSendsNothing) {
  HttpClient client;
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  auto response = client.Do(cancelled, HttpRequest{"POST", stallUrl(), {}, "{}"});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), ErrorKind::kCanceled);
  EXPECT_EQ(response.error().message(), "POST \"" + stallUrl() + "\": context canceled");

  // The deadline is already 1 s in the past when the request is made.
  Context expired = Context::WithDeadline(Context::Background(), Clock::now() - 1s);
  auto late = client.Do(expired, HttpRequest{"GET", stallUrl(), {}, {}});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::kDeadlineExceeded);

  EXPECT_EQ(arrived(), 0);
  // Connections are counted as well, since one opened without a request on it would leave
  // arrived() at 0.
  EXPECT_EQ(server_.accepted_connections(), 0);
}

TEST_F(StallingServerTest, ClientStaysUsableAfterCancel) {
  HttpClient client;
  // The stalled handler is still held when /quick is requested, so the client must not wait for
  // the old answer on the same connection.
  auto cancelled = client.Do(Context::WithTimeout(Context::Background(), 50ms),
                             HttpRequest{"GET", stallUrl(), {}, {}});
  ASSERT_FALSE(cancelled.has_value());
  auto next = client.Do(Context(), HttpRequest{"GET", server_.url() + "/quick", {}, {}});
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(next->body, "quick");
}

}  // namespace
}  // namespace net
