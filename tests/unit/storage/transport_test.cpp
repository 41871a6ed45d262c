#include "storage/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/http_server.h"
#include "support/pattern_bytes.h"

namespace storage {
namespace {

using base::Context;
using net::HttpRequest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPrompt = 1s;

// A server with: PUT and POST /echo (answer with the method and the body they got), GET /data (3
// MiB), GET /missing (404 with a body), GET /slow (answers after 150 ms, counting how many are
// inside at once) and GET /stall (answers only when the test ends).
class TransportTest : public ::testing::Test {
 protected:
  TransportTest() : data_(support::PatternBytes(3 * 1024 * 1024 + 17)) {
    auto& server = server_.server();
    // httplib closes a connection after 5 requests unless told otherwise.
    server.set_keep_alive_max_count(1000);
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.body, "application/octet-stream");
    };
    server.Put("/echo", echo).Post("/echo", echo);
    server.Get("/data", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(data_, "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<Error><Code>NoSuchKey</Code></Error>", "application/xml");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      const int now = ++inside_;
      int seen = max_inside_.load();
      while (now > seen && !max_inside_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(150ms);
      --inside_;
      res.set_content("slow", "text/plain");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++stalled_;
      cv_.notify_all();
      cv_.wait_for(lock, 10s, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    server_.Start();
  }
  ~TransportTest() override {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::string url(std::string_view path) const { return server_.url() + std::string(path); }
  bool waitStalled() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [this] { return stalled_ > 0; });
  }

  const std::string data_;
  std::atomic<int> inside_ = 0;
  std::atomic<int> max_inside_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  int stalled_ = 0;
  bool released_ = false;
  support::TestHttpServer server_;  // stopped before the members above go
};

TEST_F(TransportTest, StreamsRequestBodiesFromPositionalReads) {
  Transport transport;
  for (const std::string method : {"PUT", "POST"}) {
    std::vector<std::uint64_t> offsets;
    HttpRequest request{method, url("/echo"), {}, {}};
    request.body_source = HttpRequest::BodySource{
        data_.size(), [&](std::uint64_t offset, std::span<char> into) {
          offsets.push_back(offset);
          // Short reads are fine: at most 1000 bytes at a time.
          const std::size_t n = std::min<std::size_t>({into.size(), 1000, data_.size() - offset});
          std::copy_n(data_.data() + offset, n, into.data());
          return base::Result<std::size_t>(n);
        }};
    auto response = transport.Do(Context(), request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body == method + " " + data_) << method << ": the server got other bytes";
    ASSERT_FALSE(offsets.empty());
    EXPECT_TRUE(std::ranges::is_sorted(offsets));
  }
}

TEST_F(TransportTest, SinkGetsSuccessfulBodiesAndErrorBodiesAreKept) {
  Transport transport;
  std::string received;
  int calls = 0;
  HttpRequest request{"GET", url("/data"), {}, {}};
  request.body_sink = [&](const net::HttpResponse& head, std::string_view chunk) {
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.HeaderValue("Content-Type"), "application/octet-stream");
    ++calls;
    received += chunk;
    return base::Status();
  };
  auto response = transport.Do(Context(), request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_TRUE(received == data_);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(response->body, "");

  received.clear();
  request.url = url("/missing");
  auto missing = transport.Do(Context(), request);
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "<Error><Code>NoSuchKey</Code></Error>");
  EXPECT_EQ(received, "");
}

TEST_F(TransportTest, CallbackErrorsEndTheRequestWithThatError) {
  Transport transport;
  HttpRequest upload{"PUT", url("/echo"), {}, {}};
  upload.body_source =
      HttpRequest::BodySource{100, [](std::uint64_t, std::span<char>) -> base::Result<std::size_t> {
                                return base::Fail("read part.bin: input/output error");
                              }};
  auto failed_read = transport.Do(Context(), upload);
  ASSERT_FALSE(failed_read);
  EXPECT_EQ(failed_read.error().message(),
            "PUT \"" + url("/echo") + "\": read part.bin: input/output error");

  // A source that ends early is an error too, not a short body.
  upload.body_source->read_at = [](std::uint64_t, std::span<char>) {
    return base::Result<std::size_t>(0);
  };
  auto short_body = transport.Do(Context(), upload);
  ASSERT_FALSE(short_body);
  EXPECT_NE(short_body.error().message().find("request body ended at byte 0 of 100"),
            std::string::npos)
      << short_body.error().message();

  HttpRequest download{"GET", url("/data"), {}, {}};
  download.body_sink = [](const net::HttpResponse&, std::string_view) -> base::Status {
    return base::Fail("write out.bin: no space left on device");
  };
  auto failed_write = transport.Do(Context(), download);
  ASSERT_FALSE(failed_write);
  EXPECT_EQ(failed_write.error().message(),
            "GET \"" + url("/data") + "\": write out.bin: no space left on device");
}

TEST_F(TransportTest, ConnectionsAreReusedAcrossRequestsAndThreads) {
  Transport transport;
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::atomic<int> ok = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto response = transport.Do(Context(), HttpRequest{"GET", url("/missing"), {}, {}});
        if (response && response->status == 404)
          ++ok;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
  EXPECT_LE(transport.connections_opened(), kThreads);
  EXPECT_LE(server_.accepted_connections(), kThreads);
}

TEST_F(TransportTest, ConnectionsPerHostAreCapped) {
  Transport transport(TransportOptions{.max_connections_per_host = 2});
  std::atomic<int> ok = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      auto response = transport.Do(Context(), HttpRequest{"GET", url("/slow"), {}, {}});
      if (response && response->body == "slow")
        ++ok;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(ok.load(), 6);
  EXPECT_EQ(max_inside_.load(), 2);
  EXPECT_LE(server_.accepted_connections(), 2);
}

TEST_F(TransportTest, CancelEndsAStalledRequestPromptly) {
  Transport transport;
  Context ctx = Context::WithCancel(Context());
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    ASSERT_TRUE(waitStalled());
    cancelled_at = Clock::now();
    ctx.Cancel();
  });
  auto response = transport.Do(ctx, HttpRequest{"GET", url("/stall"), {}, {}});
  const auto ended_at = Clock::now();
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_EQ(response.error().message(), "GET \"" + url("/stall") + "\": context canceled");
  EXPECT_LT(ended_at - cancelled_at, kPrompt);

  // A deadline ends it the same way, and the transport goes on serving.
  auto late = transport.Do(Context::WithTimeout(Context(), 100ms),
                           HttpRequest{"GET", url("/stall"), {}, {}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), base::ErrorKind::kDeadlineExceeded);
  auto next = transport.Do(Context(), HttpRequest{"GET", url("/missing"), {}, {}});
  ASSERT_TRUE(next) << next.error().message();
}

TEST_F(TransportTest, DoneContextSendsNothing) {
  Transport transport;
  Context ctx = Context::WithCancel(Context());
  ctx.Cancel();
  auto response = transport.Do(ctx, HttpRequest{"GET", url("/stall"), {}, {}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), base::ErrorKind::kCanceled);
  EXPECT_EQ(server_.accepted_connections(), 0);
}

TEST_F(TransportTest, SilentServerRunsIntoTheResponseHeaderTimeout) {
  Transport transport(TransportOptions{.response_header_timeout = 300ms});
  const auto started = Clock::now();
  auto response = transport.Do(Context(), HttpRequest{"GET", url("/stall"), {}, {}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "GET \"" + url("/stall") + "\": timeout awaiting response headers after 300ms");
  // Checked once a second while nothing moves.
  EXPECT_LT(Clock::now() - started, 300ms + 1s + kPrompt);
}

}  // namespace
}  // namespace storage
