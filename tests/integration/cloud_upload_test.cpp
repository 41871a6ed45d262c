// The coordinator's upload road against the devstack with the real storage gateway (radosgw) and
// the real upload engine: a nested folder that lands at its keys, completes its session and is
// registered as folder records, and an upload that the user cancels half-way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/log.h"
#include "base/task_manager.h"
#include "cloud/api_client_adapter.h"
#include "cloud/manager.h"
#include "coordinator_fixture.h"
#include "net/http_client.h"
#include "storage/client.h"
#include "support/devstack.h"
#include "support/devstack_idp.h"
#include "support/expect_ok.h"
#include "support/pattern_bytes.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"
#include "support/storage_probe.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using support::ExpectOk;

class UploadRoadTest : public CoordinatorTest {
 protected:
  // The upload's events, a run of progress reports counted as one.
  std::vector<std::string> eventsOf(const std::string& sessionID) const {
    std::vector<std::string> names;
    for (const auto& event : events_.Events()) {
      if (event.payload.value("uploadSessionId", "") != sessionID)
        continue;
      if (names.empty() || names.back() != event.name || event.name != "upload:progress")
        names.push_back(event.name);
    }
    return names;
  }
  bool ended(const std::string& sessionID) const {
    const auto names = eventsOf(sessionID);
    return std::ranges::count(names, "upload:complete") +
               std::ranges::count(names, "upload:error") >
           0;
  }
  // The session the page heard of first.
  std::string firstSession() const {
    const auto events = events_.Events();
    return events.empty() ? "" : events[0].payload.value("uploadSessionId", "");
  }
  api::UploadSession session(const std::string& sessionID) const {
    for (auto& listed : ExpectOk(coordinator_->GetProjectUploadSessions(app_, project_.ID))) {
      if (listed.ID == sessionID)
        return listed;
    }
    ADD_FAILURE() << "the service lists no session " << sessionID;
    return {};
  }
  std::vector<std::string> keys() const {
    storage::ListObjectsRequest request;
    request.prefix = "projects/alpha_test/";
    const auto page = ExpectOk(store_->ListObjectsV2(app_, bucket_, request));
    std::vector<std::string> found;
    for (const auto& object : page.objects)
      found.push_back(object.key);
    return found;
  }
  std::string object(const std::string& key) const {
    std::string bytes;
    ExpectOk(store_->GetObject(app_, bucket_, key, std::nullopt,
                               [&](std::uint64_t, std::string_view chunk) -> base::Status {
                                 bytes.append(chunk);
                                 return {};
                               }));
    return bytes;
  }
};

TEST_F(UploadRoadTest, ANestedFolderLandsAtItsKeysCompletesItsSessionAndIsRegistered) {
  // The destination the user picked exists as records, as it does when picked in the page.
  const auto clients = ExpectOk(client_->CreateProjectFolder(project_.ID, "Clients", std::nullopt));
  const auto year = ExpectOk(client_->CreateProjectFolder(project_.ID, "2024", clients.ID));
  const std::string clip = support::PatternBytes(6 * 1024 * 1024);
  dir_.WriteFile("Shoot Day/notes.txt", "notes");
  dir_.WriteFile("Shoot Day/a b/one.txt", "one");
  dir_.WriteFile("Shoot Day/cams/A/clip1.mov", clip);

  base::LogCapture log;
  ASSERT_TRUE(
      coordinator_->StartUpload(app_, dir_.path() + "/Shoot Day", project_.ID, "Clients/2024"));
  const std::string sessionID = firstSession();
  ASSERT_FALSE(sessionID.empty());
  ASSERT_TRUE(support::WaitUntil([&] { return ended(sessionID); }, 120s));
  EXPECT_THAT(eventsOf(sessionID),
              ElementsAre("upload:started", "upload:started", "upload:progress",
                          "upload:s3complete", "upload:complete"));
  const auto events = events_.Events();
  EXPECT_EQ(events[1].payload["dest"],
            "s3://" + bucket_ + "/projects/alpha_test/Clients/2024/Shoot_Day/");
  EXPECT_EQ(events[1].payload["totalFiles"], 3);
  EXPECT_EQ(events[1].payload["totalSize"], 8 + clip.size());
  EXPECT_EQ(coordinator_->GetActiveTransferCount(), 0);

  const std::string under = "projects/alpha_test/Clients/2024/Shoot_Day/";
  EXPECT_THAT(keys(), UnorderedElementsAre(under + "notes.txt", under + "a_b/one.txt",
                                           under + "cams/A/clip1.mov"));
  EXPECT_EQ(object(under + "cams/A/clip1.mov"), clip);

  const api::UploadSession done = session(sessionID);
  EXPECT_EQ(done.Status, "completed");
  EXPECT_EQ(done.TargetPath, "Clients.2024.Shoot_Day");
  EXPECT_EQ(done.ObjectsTotal, 3);

  const auto root =
      ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Clients.2024.Shoot_Day"));
  EXPECT_EQ(root.ParentFolderID, year.ID);
  const auto cams =
      ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Clients.2024.Shoot_Day.cams"));
  EXPECT_EQ(cams.ParentFolderID, root.ID);
  EXPECT_EQ(ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Clients.2024.Shoot_Day.cams.A"))
                .ParentFolderID,
            cams.ID);
  EXPECT_EQ(ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Clients.2024.Shoot_Day.a_b"))
                .ParentFolderID,
            root.ID);
  const auto lines = log.Lines();
  EXPECT_THAT(lines, Contains("Creating folder structure in database after successful upload"));
  EXPECT_THAT(lines, Contains("Successfully created 4 folders in database"));
  EXPECT_THAT(lines,
              Contains("Folder statistics will be updated automatically when files are recorded"));
}

// Sibling folders whose names give one label ("Фото" and "Видео" have no Latin letter; "2024-01"
// and "2024 01" differ only in punctuation) each get keys and a folder record of their own, and
// the two agree: the first in byte order keeps the plain label, the next gets "_2".
TEST_F(UploadRoadTest, SiblingFoldersWithOneLabelGetKeysAndRecordsOfTheirOwn) {
  dir_.WriteFile("Trip/Фото/1.jpg", "photo");
  dir_.WriteFile("Trip/Видео/1.jpg", "video");
  dir_.WriteFile("Trip/2024-01/x.txt", "dash");
  dir_.WriteFile("Trip/2024 01/x.txt", "space");

  ASSERT_TRUE(coordinator_->StartUpload(app_, dir_.path() + "/Trip", project_.ID, ""));
  const std::string sessionID = firstSession();
  ASSERT_TRUE(support::WaitUntil([&] { return ended(sessionID); }, 120s));
  EXPECT_EQ(eventsOf(sessionID).back(), "upload:complete");

  const std::string under = "projects/alpha_test/Trip/";
  EXPECT_THAT(keys(), UnorderedElementsAre(under + "unnamed/1.jpg", under + "unnamed_2/1.jpg",
                                           under + "2024_01/x.txt", under + "2024_01_2/x.txt"));
  EXPECT_EQ(object(under + "unnamed/1.jpg"), "video");
  EXPECT_EQ(object(under + "unnamed_2/1.jpg"), "photo");
  EXPECT_EQ(object(under + "2024_01/x.txt"), "space");
  EXPECT_EQ(object(under + "2024_01_2/x.txt"), "dash");

  const auto root = ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Trip"));
  for (const std::string label : {"unnamed", "unnamed_2", "2024_01", "2024_01_2"}) {
    SCOPED_TRACE(label);
    const auto folder = ExpectOk(client_->GetProjectFolderByPath(project_.ID, "Trip." + label));
    EXPECT_EQ(folder.Name, label);
    EXPECT_EQ(folder.ParentFolderID, root.ID);
  }
}

TEST_F(UploadRoadTest, ACancelMidUploadStopsItAndLeavesTheSessionCancelled) {
  // A gigabyte that takes no disk: the upload is still going when the first report arrives.
  const std::string path = dir_.WriteFile("huge.bin", "");
  std::filesystem::resize_file(path, 1024ull * 1024 * 1024);

  ASSERT_TRUE(coordinator_->StartUpload(app_, path, project_.ID, ""));
  const std::string sessionID = firstSession();
  // Under way: bytes reported and a multipart upload open on the gateway.
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        return std::ranges::count(eventsOf(sessionID), "upload:progress") > 0 &&
               support::OpenMultipartUploads(devstack_->storage(), bucket_) > 0;
      },
      60s));
  ASSERT_TRUE(coordinator_->CancelUploadSession(app_, project_.ID, sessionID));
  EXPECT_EQ(coordinator_->GetActiveTransferCount(), 0);
  coordinator_.reset();  // waits for the upload's task and the engine's

  EXPECT_THAT(eventsOf(sessionID),
              ElementsAre("upload:started", "upload:started", "upload:progress", "upload:error"));
  EXPECT_EQ(events_.Events().back().payload["error"], "cancelled by user");
  const auto sessions = ExpectOk(client_->GetProjectUploadSessions(project_.ID));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].Status, "cancelled");
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(support::OpenMultipartUploads(devstack_->storage(), bucket_), 0);
}

}  // namespace
