// The client pool's downloaders, the connection warmer and the bandwidth detector against a real
// S3 gateway (the devstack's radosgw on loopback), with a fault-injecting proxy where a request
// has to fail.
#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "base/read_file.h"
#include "cloud/s3/download/bandwidth_detector.h"
#include "cloud/s3/shared/client_pool.h"
#include "cloud/s3/shared/connection_warmer.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/client.h"
#include "storage/positional_file.h"
#include "support/fault_proxy.h"
#include "support/pattern_bytes.h"
#include "support/scoped_env.h"
#include "support/shared_radosgw.h"

namespace s3 {
namespace {

using Fault = support::FaultProxy::Fault;
// Filled once for the suite by SetUpTestSuite. The tests only read from it, so they can run in any
// order.
constexpr std::string_view kBucket = "s3-pool";

// Keeps the log order, so a test can count or index the lines it cares about while unrelated log
// lines pass unnoticed.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           std::string_view start) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.starts_with(start)) {
      found.push_back(line);
    }
  }
  return found;
}

// The three objects are stored once for the suite, while each test gets a new fixture and so a
// pool of its own. A test that needs failing requests calls throughProxy() before it borrows
// anything, because that points the pool at another endpoint.
class PoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto* server = support::SharedRadosgw();
    ASSERT_NE(server, nullptr);
    auto client = storage::Client::Create(storage::ClientConfig{
        {server->access_key_id, server->secret_access_key, ""}, server->region, server->endpoint});
    ASSERT_TRUE(client) << client.error().message();
    const base::Context ctx;
    ASSERT_TRUE((*client)->CreateBucket(ctx, kBucket));
    // The sizes sit around the limits under test: 5 MiB + 123 does not divide evenly into 1 MiB
    // parts, 7 MiB lies below the detector's 10 MiB cap and 11 MiB above it.
    for (const auto& [key, size] :
         {std::pair{"parts.bin", 5 * kMiB + 123}, std::pair{"seven.bin", 7 * kMiB},
          std::pair{"eleven.bin", 11 * kMiB}}) {
      const std::string bytes = support::PatternBytes(static_cast<std::size_t>(size));
      auto put = (*client)->PutObject(ctx, kBucket, key, storage::BodyOf(bytes));
      ASSERT_TRUE(put) << put.error().message();
    }
  }

  void SetUp() override {
    server_ = support::SharedRadosgw();
    ASSERT_NE(server_, nullptr);
    initialize(server_->endpoint);
  }

  // Runs a second time on the same pool when a test goes through the proxy. A failed assertion
  // here returns from this helper only, so the calling test carries on.
  void initialize(const std::string& endpoint) {
    auto initialized = pool_.Initialize(endpoint, server_->region, server_->access_key_id,
                                        server_->secret_access_key, "", 8);
    ASSERT_TRUE(initialized) << initialized.error().message();
  }
  // The pool, now reaching the storage through a fault-injecting proxy.
  support::FaultProxy& throughProxy() {
    // The proxy has to exist before its endpoint can be handed to the pool. A second call would
    // replace it and leave references from the first one dangling.
    proxy_ = std::make_unique<support::FaultProxy>(server_->endpoint);
    initialize(proxy_->endpoint());
    return *proxy_;
  }

  const support::Devstack::StorageServer* server_ = nullptr;
  S3ClientPool pool_;
  // Null until throughProxy() is called.
  std::unique_ptr<support::FaultProxy> proxy_;
  base::Context ctx_;
};

// With 1 MiB parts the object takes six of them, the last holding just 123 bytes, so a wrong
// offset or a mishandled short tail shows up in the byte comparison.
TEST_F(PoolTest, APooledDownloaderFetchesAnObjectInParts) {
  auto downloader = pool_.GetDownloader(ctx_);
  ASSERT_TRUE(downloader) << downloader.error().message();
  (*downloader)->PartSize = kMiB;
  (*downloader)->Concurrency = 4;
  (*downloader)->BufferSize = 256 * 1024;

  const support::TempDir dir;
  const std::string path = dir.path() + "/parts.bin";
  {
    // The inner block ends the file object's life before the path is read back.
    auto file = storage::PositionalFile::Create(path);
    ASSERT_TRUE(file) << file.error().message();
    auto size = (*downloader)->Download(ctx_, kBucket, "parts.bin", *file);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(*size, static_cast<std::uint64_t>(5 * kMiB + 123));
  }
  auto bytes = base::ReadFile(path);
  ASSERT_TRUE(bytes) << bytes.error().message();
  // Compared with == inside EXPECT_TRUE so that a mismatch prints one short message and not two
  // strings of 5 MiB.
  EXPECT_TRUE(*bytes == support::PatternBytes(5 * kMiB + 123))
      << "the download differs from the object";

  // The settings stay as the borrower left them.
  const auto* const address = downloader->get().get();
  // Gives the downloader back to the pool. The address saved above serves only to recognise it
  // again.
  downloader->reset();
  // Holds each lease taken below. Dropped at the end of an iteration, a lease would go straight
  // back, the idle count would not reach zero and the loop would not end.
  std::vector<S3ClientPool::DownloaderLease> idle;
  bool seen = false;
  while (pool_.IdleDownloaders() > 0) {
    auto again = pool_.GetDownloader(ctx_);
    ASSERT_TRUE(again) << again.error().message();
    if (again->get().get() == address) {
      seen = true;
      EXPECT_EQ((*again)->PartSize, kMiB);
      EXPECT_EQ((*again)->Concurrency, 4);
    }
    idle.push_back(std::move(*again));
  }
  EXPECT_TRUE(seen);
}

TEST_F(PoolTest, WarmingReportsHowManyConnectionsCameUp) {
  auto& proxy = throughProxy();
  // Two of the five warm-up listings get SlowDown. Each costs one connection, which gives the 3/5
  // in the log line below.
  proxy.Add(
      {.fault = Fault::kSlowDown, .method = "GET", .target_contains = "list-type", .times = 2});
  ConnectionWarmer warmer = NewConnectionWarmer(pool_);

  base::LogCapture log;
  // A count of zero succeeds without a log line. This is checked before the second call because
  // the same capture goes on collecting.
  ASSERT_TRUE(warmer.WarmConnections(ctx_, kBucket, 0));
  EXPECT_TRUE(log.Lines().empty());

  auto warmed = warmer.WarmConnections(ctx_, kBucket, 5);
  ASSERT_FALSE(warmed);
  EXPECT_TRUE(warmed.error().message().starts_with("some connections failed to warm: connection "))
      << warmed.error().message();
  EXPECT_NE(warmed.error().message().find(" warm-up failed: warm-up request failed: SlowDown"),
            std::string::npos)
      << warmed.error().message();
  EXPECT_EQ(proxy.Applied(Fault::kSlowDown), 2);
  EXPECT_EQ(linesStartingWith(log.Lines(), "Warming "),
            std::vector<std::string>{"Warming 5 connections to S3..."});
  // The prefix stops before the elapsed time, which differs from run to run.
  EXPECT_EQ(
      linesStartingWith(log.Lines(), "Connection warming complete: 3/5 successful in ").size(), 1u);
  // Every warm-up gave its client back.
  EXPECT_EQ(static_cast<int>(pool_.IdleClients()), pool_.ActiveCount());
}

TEST_F(PoolTest, ARunReadsAtMostTenMiBAndGivesTheClientBack) {
  const BandwidthDetector detector = NewBandwidthDetector(pool_);
  // The 7 MiB object is read whole, while the 11 MiB one is cut off at 10 MiB.
  for (const auto& [key, expected] :
       {std::pair{"seven.bin", 7 * kMiB}, std::pair{"eleven.bin", 10 * kMiB}}) {
    auto result = detector.DetectBandwidth(ctx_, kBucket, key);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->SampleSize, expected) << key;
    EXPECT_GT(result->BytesPerSecond, 0);
    EXPECT_GT(result->Latency.count(), 0);
    EXPECT_GT(result->TestDuration.count(), 0);
    // The rate is the sample over the read's time.
    const double seconds = std::chrono::duration<double>(result->TestDuration).count();
    // The tolerance of one byte per second leaves room for a rate rounded to whole bytes.
    EXPECT_NEAR(static_cast<double>(result->BytesPerSecond),
                static_cast<double>(expected) / seconds, 1.0);
    // A megabyte here is 1024 * 1024 bytes: 10485760 bytes per second reads as 10.0.
    EXPECT_DOUBLE_EQ(result->MegabytesPerSecond,
                     static_cast<double>(result->BytesPerSecond) / (1024.0 * 1024.0));
  }
  // A client that was not handed back would count as active but not as idle, so the two numbers
  // would differ.
  EXPECT_EQ(static_cast<int>(pool_.IdleClients()), pool_.ActiveCount());

  auto missing = detector.DetectBandwidth(ctx_, kBucket, "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("failed to get test file info: NoSuchKey"))
      << missing.error().message();
  // The early return on a missing object has to release its client as well.
  EXPECT_EQ(static_cast<int>(pool_.IdleClients()), pool_.ActiveCount());
}

TEST_F(PoolTest, RepeatedRunsSkipTheFailedOnes) {
  auto& proxy = throughProxy();
  // Hits the info request of the first run alone, so runs 2 and 3 succeed. The failed request is
  // not repeated within its run.
  proxy.Add({.fault = Fault::kSlowDown, .method = "HEAD", .times = 1});
  const BandwidthDetector detector = NewBandwidthDetector(pool_);

  base::LogCapture log;
  auto result = detector.DetectBandwidthMultiple(ctx_, kBucket, "seven.bin", 3);
  ASSERT_TRUE(result) << result.error().message();
  // The sample size is the sum over the successful runs, 14 MiB here, not their average.
  EXPECT_EQ(result->SampleSize, 2 * 7 * kMiB);  // the two runs that came through
  const auto failed = linesStartingWith(log.Lines(), "Bandwidth test ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("Bandwidth test 1 failed: failed to get test file info: "))
      << failed[0];
}

TEST_F(PoolTest, WhenEveryRunFailsThereIsNoResult) {
  const BandwidthDetector detector = NewBandwidthDetector(pool_);
  base::LogCapture log;
  auto result = detector.DetectBandwidthMultiple(ctx_, kBucket, "missing.bin", 2);
  ASSERT_FALSE(result);
  // The combined error carries no cause; the reason for each run is found only in the log, checked
  // next.
  EXPECT_EQ(result.error().message(), "all bandwidth tests failed");
  const auto failed = linesStartingWith(log.Lines(), "Bandwidth test ");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[0].starts_with("Bandwidth test 1 failed: failed to get test file info: "));
  EXPECT_TRUE(failed[1].starts_with("Bandwidth test 2 failed: "));

  // A count below 1 still makes one run.
  auto once = detector.DetectBandwidthMultiple(ctx_, kBucket, "seven.bin", 0);
  ASSERT_TRUE(once) << once.error().message();
  EXPECT_EQ(once->SampleSize, 7 * kMiB);
}

}  // namespace
}  // namespace s3
