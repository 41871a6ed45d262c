#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/http_server.h"

namespace net {
namespace {

using base::Context;

constexpr int kThreads = 4;
constexpr int kRequestsPerThread = 20;

// Echoes the request body, so that a response that went to the wrong caller would show.
class ReuseTest : public ::testing::Test {
 protected:
  ReuseTest() {
    server_.server().set_keep_alive_max_count(1000);
    server_.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    server_.Start();
  }

  // Sends `count` requests one after the other; returns how many came back right.
  int sendSequentially(const HttpClient& client, int count, const std::string& tag) {
    int right = 0;
    for (int i = 0; i < count; ++i) {
      const std::string body = tag + "-" + std::to_string(i);
      auto response = client.Do(Context(), HttpRequest{"POST", server_.url() + "/echo", {}, body});
      if (response && response->status == 200 && response->body == body)
        ++right;
    }
    return right;
  }

  support::TestHttpServer server_;
};

TEST_F(ReuseTest, ConcurrentRequestsShareConnections) {
  HttpClient client;
  std::vector<int> right(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      right[t] = sendSequentially(client, kRequestsPerThread, "thread" + std::to_string(t));
    });
  }
  for (auto& thread : threads)
    thread.join();

  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(right[t], kRequestsPerThread) << "thread " << t;
  // At most one connection per thread running at a time, however many requests.
  EXPECT_GE(server_.accepted_connections(), 1);
  EXPECT_LE(server_.accepted_connections(), kThreads);
}

TEST_F(ReuseTest, ConnectionOutlivesTheThreadThatOpenedIt) {
  HttpClient client;
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&] { EXPECT_EQ(sendSequentially(client, 5, "one"), 5); }).join();
  }
  EXPECT_EQ(server_.accepted_connections(), 1);
}

}  // namespace
}  // namespace net
