/*
 * Checks how projects are synchronised with storage through the service, from a single request up
 * to the repeating scheduler. A sync looks the project up in the service's list, obtains
 * credentials, asks the service to do the work and emits the result through the progress tracker
 * into a recording sink. A scheduled pass does this for the listed projects in turn, and the
 * scheduler repeats passes until its context is cancelled. Log lines and the service's request
 * records show what happened where no event is emitted.
 */
#include "cloud/sync_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "cloud/progress_tracker.h"
#include "support/memory_api_client.h"
#include "support/recording_sink.h"
#include "support/wait_until.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Every project gets the same bucket, so in these tests projects are told apart by ID and name
// alone.
api::Project projectInSharedBucket(std::string id, std::string name) {
  api::Project p;
  p.ID = std::move(id);
  p.ProjectName = std::move(name);
  p.S3Bucket = "tw-bucket";
  return p;
}

// Supplies a service on which every step succeeds; single tests then replace the step they want to
// fail. The tests create their own SyncManager as a local, so it ends before the members it uses.
class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_->SetProjects(
        std::vector{projectInSharedBucket("p1", "Alpha"), projectInSharedBucket("p2", "Beta")});
    service_->SetCredentials([this](std::string_view, std::int64_t seconds) {
      // Records the lifetime requested, which the tests compare in seconds.
      durations_.push_back(seconds);
      api::S3Credentials credentials;
      credentials.AccessKeyID = "AKID-SYNC";
      // The secret and the token are distinctive strings, so a test can search the log for them.
      credentials.SecretAccessKey = "very-secret";
      credentials.SessionToken = "session-token";
      credentials.Expiration = base::Time::FromSys(std::chrono::system_clock::now() + 12h);
      return credentials;
    });
    service_->SetSync([](std::string_view) {
      api::SyncResult result;
      result.Success = true;
      result.Message = "Synced 2 files from storage";
      result.FilesAdded = 2;
      // An entry here beside Success set to true shows that single errors in a result do not turn
      // the sync into a failure.
      result.Errors = {"odd key"};
      return result;
    });
  }

  std::vector<support::RecordingSink::Event> events() const { return events_.Events(); }

  std::shared_ptr<support::MemoryAPIClient> service_ = std::make_shared<support::MemoryAPIClient>();
  std::vector<std::int64_t> durations_;
  support::RecordingSink events_;
  TransferRegistry registry_;
  // Bound to the sink and the registry, which must be declared above it because members are
  // initialised in the order of declaration.
  ProgressTracker tracker_{events_, registry_};
  CredentialManager credentials_{service_};
};

TEST_F(SyncManagerTest, ASuccessfulSyncLogsAndEmitsTheServicesResult) {
  SyncManager sync(service_, credentials_, tracker_);
  base::LogCapture log;
  ASSERT_TRUE(sync.SyncProjectFolder(base::Context(), "p2", "2024/March").has_value());

  // Twelve hours: 12 * 3600 = 43200 seconds.
  EXPECT_EQ(durations_, std::vector<std::int64_t>{43200});
  // The folder "2024/March" shows up in the first log line, but the service is asked to sync the
  // whole project p2.
  EXPECT_EQ(service_->SyncRequests(), std::vector<std::string>{"p2"});
  const auto lines = log.Lines();
  EXPECT_THAT(lines, ElementsAre("Starting S3 sync for folder: 2024/March in project: p2",
                                 "Starting S3 sync for project: p2",
                                 "S3 sync - Project: Beta, Bucket: tw-bucket",
                                 "S3 sync credentials - Access Key ID: AKID-SYNC",
                                 "S3 sync completed for project: p2",
                                 "Sync result: {Success:true Message:Synced 2 files from storage "
                                 "FilesAdded:2 FilesRemoved:0 FoldersAdded:0 FoldersRemoved:0 "
                                 "Errors:[odd key] StartedAt:0001-01-01 00:00:00 +0000 UTC "
                                 "CompletedAt:0001-01-01 00:00:00 +0000 UTC}"));
  // The access key ID may be logged, the secret key and the session token may not. Every line is
  // searched, so a newly added log line is covered too.
  for (const auto& line : lines) {
    EXPECT_THAT(line, Not(HasSubstr("very-secret")));
    EXPECT_THAT(line, Not(HasSubstr("session-token")));
  }

  const auto emitted = events();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].name, "sync:complete");
  // Parsing the expected text and dumping it again removes differences of spacing and key order.
  // The times are unset in the result and appear as the year 1.
  EXPECT_EQ(emitted[0].payload.dump(), nlohmann::json::parse(R"({"projectId": "p2", "result": {
                "success": true, "message": "Synced 2 files from storage", "files_added": 2,
                "files_removed": 0, "folders_added": 0, "folders_removed": 0,
                "errors": ["odd key"], "started_at": "0001-01-01T00:00:00Z",
                "completed_at": "0001-01-01T00:00:00Z"}})")
                                           .dump());
}

TEST_F(SyncManagerTest, EachFailingStepEndsTheSyncWithItsMessageAndNoEvent) {
  // Each row starts from a working service and spoils one step. The unknown project spoils nothing
  // and relies on an ID that is not in the list.
  struct Case {
    std::string name;
    std::function<void(support::MemoryAPIClient&)> breakIt;
    std::string projectID;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"project list", [](auto& s) { s.SetProjects(base::Fail("API error: 500")); }, "p1",
       "failed to get projects: API error: 500"},
      {"unknown project", [](auto&) {}, "p9", "project not found with ID: p9"},
      {"credentials",
       [](auto& s) {
         s.SetCredentials([](std::string_view, std::int64_t) -> base::Result<api::S3Credentials> {
           return base::Fail("API error: 403");
         });
       },
       "p1", "failed to get S3 credentials: failed to get S3 credentials: API error: 403"},
      {"service sync",
       [](auto& s) {
         s.SetSync([](std::string_view) -> base::Result<api::SyncResult> {
           return base::Fail("API error: 502");
         });
       },
       "p1", "failed to sync project with S3 via API: API error: 502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A service and credential manager of its own for each row, so nothing obtained in one row can
    // hide the failure of the next.
    auto service = std::make_shared<support::MemoryAPIClient>();
    service->SetProjects(std::vector{projectInSharedBucket("p1", "Alpha")});
    service->SetCredentials([](std::string_view, std::int64_t) {
      api::S3Credentials credentials;
      credentials.Expiration = base::Time::FromSys(std::chrono::system_clock::now() + 12h);
      return credentials;
    });
    service->SetSync([](std::string_view) { return api::SyncResult{}; });
    // Runs after the working answers are installed, because it replaces one of them.
    c.breakIt(*service);
    CredentialManager credentials(service);
    SyncManager sync(service, credentials, tracker_);
    auto synced = sync.SyncProjectWithS3(base::Context(), c.projectID);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().message(), c.message);
  }
  // All rows share the fixture's tracker, so this one check covers every failing step.
  EXPECT_TRUE(events().empty());
}

TEST_F(SyncManagerTest, APassWithoutTheProjectListLogsAndEndsWithoutEvents) {
  service_->SetProjects(base::Fail("API error: 503"));
  SyncManager sync(service_, credentials_, tracker_, {.betweenProjects = 0s});
  base::LogCapture log;
  // A pass that cannot get the list reports it in the log and goes no further.
  sync.runScheduledSync(base::Context());
  EXPECT_THAT(log.Lines(), ElementsAre("Running scheduled S3 sync for all projects...",
                                       "Failed to get projects for sync: API error: 503"));
  EXPECT_TRUE(events().empty());
}

TEST_F(SyncManagerTest, APassSkipsProjectsWithoutIDAndPausesAfterEachProject) {
  service_->SetProjects(
      std::vector{projectInSharedBucket("p1", "Alpha"), projectInSharedBucket("", "Nameless")});
  SyncManager sync(service_, credentials_, tracker_, {.betweenProjects = 150ms});
  const auto start = std::chrono::steady_clock::now();
  sync.runScheduledSync(base::Context());
  // With one project synced, a pause made just between projects would take no time; reaching 150
  // ms shows that it follows each synced project.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);  // after the last project too
  EXPECT_EQ(service_->SyncRequests(), std::vector<std::string>{"p1"});
  // The pass's own list plus one per project synced.
  EXPECT_EQ(service_->ProjectListRequests(), 2);
}

TEST_F(SyncManagerTest, CancellingDuringTheFirstDelayStillRunsOnePassThenStops) {
  // With a period of an hour no second pass can fall into the test, so the two requests below come
  // from the pass after the first delay.
  SyncManager sync(service_, credentials_, tracker_,
                   {.period = 1h, .firstDelay = 200ms, .betweenProjects = 0s});
  base::LogCapture log;
  const auto app = base::Context::WithCancel(base::Context());
  ASSERT_TRUE(sync.StartSyncScheduler(app));
  EXPECT_FALSE(sync.StartSyncScheduler(app));  // one scheduler at a time
  // Comes well within the 200 ms delay, and still the pass is run before the scheduler stops.
  app.Cancel();
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        const auto lines = log.Lines();
        return std::ranges::find(lines, "S3 sync scheduler stopped") != lines.end();
      },
      10s));
  EXPECT_EQ(service_->SyncRequests(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_THAT(log.Lines(), Contains("Completed scheduled S3 sync for all projects"));
  // One "sync:complete" for each of the two projects.
  EXPECT_EQ(events().size(), 2u);

  // Once it has stopped, a new one may start; destroying the manager ends it.
  EXPECT_TRUE(sync.StartSyncScheduler(base::Context()));
}

TEST_F(SyncManagerTest, TheSchedulerRunsAPassAtEveryTickUntilCancelled) {
  // With a single project, each sync request stands for one pass.
  service_->SetProjects(std::vector{projectInSharedBucket("p1", "Alpha")});
  SyncManager sync(service_, credentials_, tracker_,
                   {.period = 100ms, .firstDelay = 10ms, .betweenProjects = 0s});
  const auto app = base::Context::WithCancel(base::Context());
  ASSERT_TRUE(sync.StartSyncScheduler(app));
  ASSERT_TRUE(support::WaitUntil([&] { return service_->SyncRequests().size() >= 3; }, 10s));
  app.Cancel();
  // Gives a pass already under way at the cancel time to finish before the count is taken.
  std::this_thread::sleep_for(250ms);
  const auto passes = service_->SyncRequests().size();
  // Longer than two periods of 100 ms, so a scheduler still running would add at least one
  // request.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(service_->SyncRequests().size(), passes);
}

}  // namespace
}  // namespace cloud
