#include "cloud/credential_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_api_client.h"
#include "support/wait_until.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;

// Wall-clock time that the test sets by hand, with a count of its readings; safe from any thread.
class DrivenWallClock {
 public:
  SystemTime Now() const {
    ++readings_;
    return SystemTime(std::chrono::hours(24 * 365 * 55)) + std::chrono::nanoseconds(offset_.load());
  }
  void Advance(std::chrono::nanoseconds d) { offset_ += d.count(); }
  int Readings() const { return readings_; }

 private:
  std::atomic<std::int64_t> offset_{0};
  mutable std::atomic<int> readings_{0};
};

class CredentialManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each answer is named by its request ("AK1", "AK2", ...), is for the project asked about and
    // lasts as long as asked.
    service_->SetCredentials([this](std::string_view projectID, std::int64_t seconds) {
      api::S3Credentials credentials;
      credentials.AccessKeyID = "AK" + std::to_string(service_->CredentialRequests());
      credentials.Bucket = std::string(projectID);
      credentials.Expiration =
          base::Time::FromSys(clock_.Now() + std::chrono::seconds(seconds), 3600);
      return credentials;
    });
  }

  std::string keyOf(std::string_view projectID, std::int64_t seconds = 3600) {
    auto got = manager_.GetS3Credentials(base::Context(), projectID, seconds);
    if (!got)
      return "error: " + got.error().message();
    EXPECT_EQ((*got)->Bucket, projectID);
    return (*got)->AccessKeyID;
  }

  DrivenWallClock clock_;
  std::shared_ptr<support::MemoryAPIClient> service_ = std::make_shared<support::MemoryAPIClient>();
  CredentialManager manager_{service_, [this] { return clock_.Now(); }};
};

TEST_F(CredentialManagerTest, HandsOutCachedCredentialsUntilFiveMinutesBeforeTheyExpire) {
  EXPECT_EQ(keyOf("p1"), "AK1");
  clock_.Advance(50min);  // 10 minutes left
  EXPECT_EQ(keyOf("p1"), "AK1");
  clock_.Advance(5min);  // exactly the margin left: no longer good enough
  EXPECT_EQ(keyOf("p1"), "AK2");
  EXPECT_EQ(keyOf("p1"), "AK2");  // the new record replaced the old one
  clock_.Advance(56min);          // 4 minutes left
  EXPECT_EQ(keyOf("p1"), "AK3");
  EXPECT_EQ(service_->CredentialRequests(), 3);
}

TEST_F(CredentialManagerTest, TheRequestedLifetimePlaysNoPartInTheCacheTest) {
  std::vector<std::int64_t> asked;
  service_->SetCredentials([&](std::string_view projectID, std::int64_t seconds) {
    asked.push_back(seconds);
    api::S3Credentials credentials;
    credentials.AccessKeyID = "AK-long";
    credentials.Bucket = std::string(projectID);
    credentials.Expiration = base::Time::FromSys(clock_.Now() + std::chrono::seconds(seconds));
    return credentials;
  });
  EXPECT_EQ(keyOf("p1", 43200), "AK-long");
  EXPECT_EQ(keyOf("p1", 3600), "AK-long");
  clock_.Advance(6h);
  EXPECT_EQ(keyOf("p1", 3600), "AK-long");  // still 6 hours left of the twelve
  EXPECT_EQ(asked, std::vector<std::int64_t>{43200});
}

TEST_F(CredentialManagerTest, EachProjectHasItsOwnEntry) {
  EXPECT_EQ(keyOf("p1"), "AK1");
  EXPECT_EQ(keyOf("p2"), "AK2");
  EXPECT_EQ(keyOf("p1"), "AK1");
  EXPECT_EQ(keyOf("p2"), "AK2");
}

TEST_F(CredentialManagerTest, FailuresAreWrappedAndNeverCached) {
  service_->SetCredentials([](std::string_view, std::int64_t) -> base::Result<api::S3Credentials> {
    return base::Fail("API error: 503 - unavailable");
  });
  EXPECT_EQ(keyOf("p1"), "error: failed to get S3 credentials: API error: 503 - unavailable");
  EXPECT_EQ(keyOf("p1"), "error: failed to get S3 credentials: API error: 503 - unavailable");
  EXPECT_EQ(service_->CredentialRequests(), 2);
  SetUp();  // the service answers again
  EXPECT_EQ(keyOf("p1"), "AK3");
}

TEST_F(CredentialManagerTest, AFailedRefetchKeepsTheOldEntry) {
  EXPECT_EQ(keyOf("p1"), "AK1");
  clock_.Advance(58min);
  service_->SetCredentials([](std::string_view, std::int64_t) -> base::Result<api::S3Credentials> {
    return base::Fail("down");
  });
  EXPECT_EQ(keyOf("p1"), "error: failed to get S3 credentials: down");
  clock_.Advance(-10min);  // back to 12 minutes left: the old entry is still there
  EXPECT_EQ(keyOf("p1"), "AK1");
}

TEST(CredentialManagerWithoutClient, RefusesEveryRequest) {
  CredentialManager manager(nullptr);
  auto got = manager.GetS3Credentials(base::Context(), "p1", 3600);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "API client not initialized");
}

TEST_F(CredentialManagerTest, ClearingDropsOneEntryOrAll) {
  EXPECT_EQ(keyOf("p1"), "AK1");
  EXPECT_EQ(keyOf("p2"), "AK2");
  manager_.ClearCredentialCache("unknown");
  EXPECT_EQ(keyOf("p1"), "AK1");
  EXPECT_EQ(keyOf("p2"), "AK2");
  manager_.ClearCredentialCache("p1");
  EXPECT_EQ(keyOf("p1"), "AK3");
  EXPECT_EQ(keyOf("p2"), "AK2");
  manager_.ClearCredentialCache("");
  EXPECT_EQ(keyOf("p1"), "AK4");
  EXPECT_EQ(keyOf("p2"), "AK5");
}

// Moving the clock back after a pass shows what the pass kept: a kept entry is handed out again.
TEST_F(CredentialManagerTest, APassRemovesExpiredEntriesOnlyAndFetchesNothing) {
  EXPECT_EQ(keyOf("expired", 1800), "AK1");
  EXPECT_EQ(keyOf("within-margin", 3600), "AK2");
  clock_.Advance(58min);  // "expired" ended 28 minutes ago, "within-margin" has 2 minutes left
  manager_.cleanExpiredCredentials();
  EXPECT_EQ(service_->CredentialRequests(), 2);
  clock_.Advance(-40min);
  EXPECT_EQ(keyOf("within-margin"), "AK2");
  EXPECT_EQ(keyOf("expired"), "AK3");
}

TEST_F(CredentialManagerTest, TheRefresherCleansOnEveryTickUntilItsTokenEnds) {
  CredentialManager manager(
      service_, [this] { return clock_.Now(); }, 20ms);
  ASSERT_TRUE(manager.GetS3Credentials(base::Context(), "p1", 1800).has_value());
  clock_.Advance(1h);
  const auto app = base::Context::WithCancel(base::Context());
  const int before = clock_.Readings();
  manager.StartCredentialRefreshScheduler(app);
  // Each pass reads the clock once; two passes mean the first has finished.
  ASSERT_TRUE(support::WaitUntil([&] { return clock_.Readings() >= before + 2; }, 5s));
  clock_.Advance(-1h);
  ASSERT_TRUE(manager.GetS3Credentials(base::Context(), "p1", 1800).has_value());
  EXPECT_EQ(service_->CredentialRequests(), 2);  // the entry was gone

  app.Cancel();
  std::this_thread::sleep_for(100ms);  // a last pass may have been under way
  const int stopped = clock_.Readings();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clock_.Readings(), stopped);
}

TEST_F(CredentialManagerTest, ConcurrentCallersRefresherAndClearsAgree) {
  CredentialManager manager(
      service_, [this] { return clock_.Now(); }, 1ms);
  const auto app = base::Context::WithCancel(base::Context());
  manager.StartCredentialRefreshScheduler(app);
  const std::vector<std::string> projects = {"p1", "p2", "p3", "p4"};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const auto& project = projects[static_cast<std::size_t>(i + t) % projects.size()];
        auto got = manager.GetS3Credentials(base::Context(), project, 3600);
        if (!got || (*got)->Bucket != project)
          ++failures;
        if (t == 0 && i % 50 == 0)
          clock_.Advance(40min);  // pushes entries into the margin and past their expiration
        if (t == 1 && i % 75 == 0)
          manager.ClearCredentialCache(i % 150 == 0 ? "" : project);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  app.Cancel();
  EXPECT_EQ(failures, 0);
  EXPECT_GE(service_->CredentialRequests(), static_cast<int>(projects.size()));
}

}  // namespace
}  // namespace cloud
