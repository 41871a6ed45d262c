/*
 * Checks that ProjectCache answers lookups by ID from memory and asks the service for the whole
 * project list on a miss. A fetched list is merged over the cached records, which stay until
 * ClearCache is called. The in-memory client counts list requests, and that count shows whether an
 * answer came from the cache or from the service.
 */
#include "cloud/project_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_api_client.h"

namespace cloud {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

api::Project project(std::string id, std::string name) {
  api::Project p;
  p.ID = std::move(id);
  p.ProjectName = std::move(name);
  p.S3Bucket = "bucket-" + p.ID;
  return p;
}

std::vector<std::string> names(const std::vector<api::Project>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects)
    out.push_back(p.ProjectName);
  return out;
}

class ProjectCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beta comes first so that the service's order differs from one sorted by ID or name.
    service_->SetProjects(std::vector{project("p2", "Beta"), project("p1", "Alpha")});
  }

  // Folds a result into one string, the project's name or the error text, so a single comparison
  // covers success and failure.
  std::string nameOf(std::string_view id) {
    auto got = cache_.GetProject(id);
    return got ? (*got)->ProjectName : "error: " + got.error().message();
  }

  std::shared_ptr<support::MemoryAPIClient> service_ = std::make_shared<support::MemoryAPIClient>();
  // Built from service_, which therefore has to be declared before it.
  ProjectCache cache_{service_};
};

TEST_F(ProjectCacheTest, AMissFetchesTheListAndCachesEveryProjectOfIt) {
  // The ID is unknown, yet the list fetched for it is kept, so the two lookups that follow need no
  // second request.
  EXPECT_EQ(nameOf("missing"), "error: project not found with ID: missing");
  EXPECT_EQ(service_->ProjectListRequests(), 1);
  EXPECT_EQ(nameOf("p1"), "Alpha");
  EXPECT_EQ(nameOf("p2"), "Beta");
  EXPECT_EQ(service_->ProjectListRequests(), 1);
}

TEST_F(ProjectCacheTest, CachedRecordsStayUntilAMissOfAnUncachedProjectFetchesAgain) {
  EXPECT_EQ(nameOf("p1"), "Alpha");
  service_->SetProjects(std::vector{project("p1", "Alpha Renamed"), project("p3", "Gamma")});
  EXPECT_EQ(nameOf("p1"), "Alpha");          // never expires
  EXPECT_EQ(nameOf("p3"), "Gamma");          // the miss fetches the list again...
  EXPECT_EQ(nameOf("p1"), "Alpha Renamed");  // ...which replaces the known records
  EXPECT_EQ(nameOf("p2"), "Beta");           // and keeps those no longer listed
  EXPECT_EQ(service_->ProjectListRequests(), 2);
}

TEST_F(ProjectCacheTest, AFailedFetchIsWrappedLeavesTheCacheAndIsNotCached) {
  EXPECT_EQ(nameOf("p1"), "Alpha");
  service_->SetProjects(base::Fail("API error: 500 - boom"));
  EXPECT_EQ(nameOf("p3"), "error: failed to get projects: API error: 500 - boom");
  EXPECT_EQ(nameOf("p1"), "Alpha");
  service_->SetProjects(std::vector{project("p3", "Gamma")});
  EXPECT_EQ(nameOf("p3"), "Gamma");
  // The failed fetch counts as well: the first miss, the failure and the retry make 3.
  EXPECT_EQ(service_->ProjectListRequests(), 3);
}

TEST_F(ProjectCacheTest, AllProjectsComeFromTheServiceOnlyWhileNothingIsCached) {
  service_->SetProjects(base::Fail("offline"));
  auto failed = cache_.GetAllProjects();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "failed to get projects: offline");

  // Called by hand to put the two projects back in place of the error. The cache is still empty,
  // because the failed fetch stored nothing.
  SetUp();
  auto first = cache_.GetAllProjects();
  ASSERT_TRUE(first.has_value());
  EXPECT_THAT(names(*first), ElementsAre("Beta", "Alpha"));  // the service's order

  service_->SetProjects(std::vector{project("p9", "Omega")});
  auto second = cache_.GetAllProjects();
  ASSERT_TRUE(second.has_value());
  // Served from the cache, where the order is left open; Omega is absent since no new list was
  // fetched.
  EXPECT_THAT(names(*second), UnorderedElementsAre("Alpha", "Beta"));
  EXPECT_EQ(service_->ProjectListRequests(), 2);

  cache_.ClearCache();
  auto third = cache_.GetAllProjects();
  ASSERT_TRUE(third.has_value());
  EXPECT_THAT(names(*third), ElementsAre("Omega"));
  EXPECT_EQ(nameOf("p1"), "error: project not found with ID: p1");
}

TEST_F(ProjectCacheTest, ConcurrentLookupsListingsAndClearsAgree) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Thread 0 clears the cache every 60 rounds, thread 1 only lists, and all but thread 1 look up
    // by ID. A clear in the middle of a listing must not yield a partial list, so any size but 2
    // counts as wrong.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t == 0 && i % 60 == 0)
          cache_.ClearCache();
        if (t == 1) {
          auto all = cache_.GetAllProjects();
          if (!all || all->size() != 2)
            ++wrong;
          continue;
        }
        // Alternates the IDs by round and thread, so both projects are looked up at the same time.
        const bool first = (i + t) % 2 == 0;
        if (nameOf(first ? "p1" : "p2") != (first ? "Alpha" : "Beta"))
          ++wrong;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace cloud
