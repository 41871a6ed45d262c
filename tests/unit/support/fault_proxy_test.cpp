// The fault proxy's link shaping, against a local server: what the tests of slow and flaky networks
// rely on.
#include "support/fault_proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/pattern_bytes.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

// Answers GET /bytes/<n> with n pattern bytes, and POST with the size of the body it got.
class FaultProxyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get(
        R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
          res.set_content(PatternBytes(std::stoul(req.matches[1])), "application/octet-stream");
        });
    server_.server().Post("/sink", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server_.Start();
  }

  // A GET through `proxy`, with the bytes that arrived and when each piece came.
  struct Received {
    bool ok = false;
    std::string body;
    std::vector<std::pair<std::size_t, Clock::time_point>> pieces;  // bytes so far, time
  };
  static Received Get(const FaultProxy& proxy, const std::string& path) {
    httplib::Client client(proxy.endpoint());
    Received got;
    const httplib::Result result = client.Get(path, [&](const char* data, std::size_t size) {
      got.body.append(data, size);
      got.pieces.emplace_back(got.body.size(), Clock::now());
      return true;
    });
    got.ok = result && result->status == 200;
    return got;
  }

  TestHttpServer server_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// At 16 MiB/s, 8 MiB take half a second whichever way and however many connections carry them;
// loopback without the cap takes a few milliseconds. The bound leaves a fifth for bursts.
TEST_F(FaultProxyLinkTest, CapBoundsThroughputInEachDirectionSharedByConnections) {
  FaultProxy proxy(server_.url());
  proxy.SetLink({.bytes_per_second = 16 * kMiB});
  const std::string upload = PatternBytes(8 * kMiB);
  struct Case {
    const char* what;
    int connections;
  };
  for (const Case& c :
       {Case{"one download", 1}, Case{"two parallel downloads", 2}, Case{"one upload", 0}}) {
    SCOPED_TRACE(c.what);
    const Clock::time_point start = Clock::now();
    if (c.connections == 0) {
      httplib::Client client(proxy.endpoint());
      const httplib::Result result = client.Post("/sink", upload, "application/octet-stream");
      ASSERT_TRUE(result);
      EXPECT_EQ(result->body, std::to_string(upload.size()));
    } else {
      const std::size_t each = 8 * kMiB / static_cast<std::size_t>(c.connections);
      std::vector<Received> got(static_cast<std::size_t>(c.connections));
      std::vector<std::thread> threads;
      for (Received& one : got)
        threads.emplace_back([&] { one = Get(proxy, "/bytes/" + std::to_string(each)); });
      for (std::thread& thread : threads)
        thread.join();
      for (const Received& one : got)
        EXPECT_TRUE(one.ok && one.body == PatternBytes(each));
    }
    EXPECT_GE(SecondsSince(start), 0.4);
  }
}

TEST_F(FaultProxyLinkTest, LatencyDelaysBothWaysOfEachExchange) {
  FaultProxy proxy(server_.url());
  proxy.SetLink({.latency = 150ms});
  const Clock::time_point start = Clock::now();
  const Received got = Get(proxy, "/bytes/10");
  EXPECT_TRUE(got.ok);
  EXPECT_GE(SecondsSince(start), 0.3);
}

// A pause after exactly 256 KiB of a 1 MiB answer, for every answer (the link) or for one picked
// request (a rule): the answer stops there for the pause, then comes whole and unchanged. The
// client sees a shorter quiet time than the pause by what it still had to read when it began.
TEST_F(FaultProxyLinkTest, MidBodyStallHoldsThenResumesWithEveryByte) {
  constexpr std::size_t kBefore = 256 * 1024;
  const std::string path = "/bytes/" + std::to_string(kMiB);
  for (const bool by_rule : {false, true}) {
    SCOPED_TRACE(by_rule ? "rule" : "link");
    FaultProxy proxy(server_.url());
    if (by_rule) {
      proxy.Add({.fault = FaultProxy::Fault::kPause, .after_bytes = kBefore, .pause = 800ms});
    } else {
      proxy.SetLink({.stall_after_bytes = kBefore, .stall_for = 800ms});
    }
    const Received got = Get(proxy, path);
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(got.body == PatternBytes(kMiB)) << "the answer is whole and unchanged";
    // The longest quiet time between two pieces, and how much had come before it.
    Clock::duration longest{};
    std::size_t before = 0;
    for (std::size_t i = 1; i < got.pieces.size(); ++i) {
      const Clock::duration gap = got.pieces[i].second - got.pieces[i - 1].second;
      if (gap > longest) {
        longest = gap;
        before = got.pieces[i - 1].first;
      }
    }
    EXPECT_GE(longest, 500ms);
    EXPECT_EQ(before, kBefore);
    EXPECT_EQ(proxy.Applied(FaultProxy::Fault::kPause), by_rule ? 1 : 0);
    EXPECT_EQ(proxy.LinkEvents(), by_rule ? std::vector<std::string>{}
                                          : std::vector<std::string>{"stall GET " + path + " at " +
                                                                     std::to_string(kBefore)});
  }
}

// The same requests meet the same resets at the same offsets with the same seed, whether they come
// one by one or four at a time, and other resets with another seed.
TEST_F(FaultProxyLinkTest, ResetsRepeatWithTheSameSeed) {
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i)
    paths.push_back("/bytes/" + std::to_string(512 * 1024 + i));
  const auto run = [&](std::uint64_t seed, int parallel) {
    FaultProxy proxy(server_.url());
    proxy.SetLink({.reset_every_bytes = kMiB, .seed = seed});
    std::vector<Received> got(paths.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = static_cast<std::size_t>(t); i < paths.size();
             i += static_cast<std::size_t>(parallel))
          got[i] = Get(proxy, paths[i]);
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    std::vector<std::string> events = proxy.LinkEvents();
    // Each reset answer failed with no more than the bytes before its cut; the others came whole.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string prefix = "reset GET " + paths[i] + " at ";
      const auto event =
          std::ranges::find_if(events, [&](const std::string& e) { return e.starts_with(prefix); });
      if (event == events.end()) {
        EXPECT_TRUE(got[i].ok && got[i].body == PatternBytes(512 * 1024 + i)) << paths[i];
      } else {
        EXPECT_FALSE(got[i].ok) << *event;
        EXPECT_LE(got[i].body.size(), std::stoul(event->substr(prefix.size()))) << *event;
      }
    }
    std::ranges::sort(events);
    return events;
  };
  const std::vector<std::string> first = run(7, 1);
  EXPECT_GE(first.size(), 2u) << "half a MiB each at one reset per MiB cuts about 6 of 16";
  EXPECT_LE(first.size(), 12u);
  EXPECT_EQ(run(7, 4), first);
  EXPECT_NE(run(8, 1), first);
}

}  // namespace
}  // namespace support
