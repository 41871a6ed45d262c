// The coordinator's folder registration and storage sync against the devstack: a real local tree
// registered as the service's folder records, and syncs that the service carries out on its
// storage, reported as page events.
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
#include "cloud/api_client_adapter.h"
#include "cloud/credential_manager.h"
#include "cloud/folder_manager.h"
#include "cloud/path_manager.h"
#include "cloud/progress_tracker.h"
#include "cloud/sync_manager.h"
#include "net/http_client.h"
#include "storage/client.h"
#include "support/devstack_idp.h"
#include "support/devstack_suite.h"
#include "support/expect_ok.h"
#include "support/fault_proxy.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

using support::ExpectOk;

// Each test signs in a user of its own, creates its projects through that client, and builds the
// cloud objects it needs over an APIClientAdapter. The separate users matter because the tests
// compare exact counts of a user's projects and a project's folders; sharing an e-mail between
// tests would upset those numbers.
class CoordinatorTest : public support::DevstackSuite {
 protected:
  // A service client signed in as `email`, reaching the service at `baseURL` (the devstack's
  // when empty).
  std::shared_ptr<api::Client> signedIn(const std::string& email, std::string baseURL = "") {
    if (baseURL.empty())
      baseURL = devstack().Get("API_BASE_URL");
    auto client = std::make_shared<api::Client>(baseURL, std::make_shared<net::HttpClient>());
    auto token = support::DevstackIdp(devstack()).SignIn(email);
    // An EXPECT, since googletest allows the fatal ASSERT forms only in functions returning void.
    // The streamed message is evaluated only on failure, so error() is never asked of a token that
    // succeeded.
    EXPECT_TRUE(token.has_value()) << token.error().message();
    client->SetAuthToken(token.value_or(""));
    return client;
  }

  static api::Project createProject(const api::Client& client, const std::string& name) {
    return ExpectOk(client.CreateProject(name, "us-east-1", "https://storage.example.com", ""));
  }

  // A fixture member outlives the locals of a test body, so the folder managers built there never
  // outlast it.
  cloud::PathManager paths_;
};

// The tree of a shoot day, with a hidden folder, two siblings whose names give the same label (each
// gets a label of its own: "a_b" and "a_b_2") and a link to a folder outside the tree:
//   Shoot Day/.cache/thumbs.db, a b/one.txt, a-b/two.txt, cams/A/clip1.mov, cams/B/clip2.mov,
//   notes.txt, zlink -> ../elsewhere (elsewhere/far/big.bin)
class FolderTree {
 public:
  // Both members are initialised before this body runs, so files_ is ready to loop over. The link
  // comes last because root(), the directory that holds it, exists only once the files are
  // written. Its target lies beside root(), not in it, so a walk reaches big.bin only by following
  // the link.
  FolderTree() {
    for (const auto& [relative, bytes] : files_)
      dir_.WriteFile("Shoot Day/" + relative, bytes);
    dir_.WriteFile("elsewhere/far/big.bin", std::string(4096, 'x'));
    std::filesystem::create_directory_symlink(dir_.path() + "/elsewhere", root() + "/zlink");
  }
  std::string root() const { return dir_.path() + "/Shoot Day"; }
  // The sum runs over files_ only: 1 + 3 + 3 + 5 + 6 + 6 = 24 bytes. The 4096 bytes of big.bin are
  // left out on purpose, as the tests compare this with a walk that must not follow the link.
  std::int64_t totalSize() const {
    std::int64_t size = 0;
    for (const auto& file : files_)
      size += static_cast<std::int64_t>(file.second.size());
    return size;
  }
  std::int64_t totalFiles() const { return static_cast<std::int64_t>(files_.size()); }

 private:
  support::TempDir dir_;
  // Changing an entry changes the expected paths, their order and the index checks in the tests;
  // the two totals follow by themselves.
  const std::vector<std::pair<std::string, std::string>> files_ = {
      {".cache/thumbs.db", "t"},     {"a b/one.txt", "one"},         {"a-b/two.txt", "two"},
      {"cams/A/clip1.mov", "clip1"}, {"cams/B/clip2.mov", "clip-2"}, {"notes.txt", "notes!"}};
};

// Picks one string member from each created folder and keeps the order of CreatedFolders, so the
// tests can check order as well as content. The folder is dereferenced first because the standard
// smart pointers offer no ->* operator.
std::vector<std::string> field(const cloud::FolderCreationResult& result,
                               std::string api::ProjectFolder::*member) {
  std::vector<std::string> out;
  for (const auto& folder : result.CreatedFolders)
    out.push_back((*folder).*member);
  return out;
}

TEST_F(CoordinatorTest, ATreeRegisteredTwiceIntoTheTopIsCreatedOnceAndFoundTheSecondTime) {
  const auto client = signedIn("folders-top@tarnwick.test");
  const auto project = createProject(*client, "Folder Top");
  const FolderTree tree;
  const cloud::FolderManager folders(std::make_shared<cloud::APIClientAdapter>(client), paths_);

  base::LogCapture log;
  const auto first = ExpectOk(
      folders.CreateFolderStructure(base::Context(), project.ID, tree.root(), "Shoot_Day", ""));
  // Seven records: the top, its four children and the two below "cams". Each parent comes before
  // its children, and siblings follow the byte order of their names on disk: the space in "a b"
  // sorts before the hyphen in "a-b", so "a b" gets the plain label and "a-b" the suffix. The
  // hidden folder loses its leading dot.
  EXPECT_THAT(field(first, &api::ProjectFolder::Path),
              ElementsAre("Shoot_Day", "Shoot_Day.cache", "Shoot_Day.a_b", "Shoot_Day.a_b_2",
                          "Shoot_Day.cams", "Shoot_Day.cams.A", "Shoot_Day.cams.B"));
  const auto& created = first.CreatedFolders;
  EXPECT_NE(created[2]->ID, created[3]->ID);  // "a b" and "a-b" are two folders, two records
  EXPECT_EQ(created[3]->Name, "a_b_2");
  EXPECT_FALSE(created[0]->ParentFolderID.has_value());
  // Indexes 1 to 4 are cache, a_b, a_b_2 and cams in the order checked above. A missing parent
  // compares unequal to the ID, so it fails here without a has_value() check.
  for (std::size_t i : {1u, 2u, 3u, 4u})
    EXPECT_EQ(created[i]->ParentFolderID, created[0]->ID) << created[i]->Path;
  // Indexes 5 and 6 are cams/A and cams/B, whose parent is "cams" at index 4 and not the top
  // folder.
  EXPECT_EQ(created[5]->ParentFolderID, created[4]->ID);
  EXPECT_EQ(created[6]->ParentFolderID, created[4]->ID);
  EXPECT_EQ(first.TotalFiles, tree.totalFiles());  // nothing through the link
  // Following the link would give 24 + 4096 = 4120 bytes and a seventh file.
  EXPECT_EQ(first.TotalSize, tree.totalSize());
  const auto lines = log.Lines();
  EXPECT_THAT(lines, Contains("Creating folder Shoot_Day at root level (no parent)"));
  EXPECT_THAT(
      lines,
      Contains("Setting parent for cache to root folder: Shoot_Day (ID: " + created[0]->ID + ")"));
  EXPECT_THAT(lines, Contains("Successfully created 7 folders total"));
  // Asks the service itself, so the seven folders are known to be stored and not merely listed in
  // the result.
  EXPECT_EQ(ExpectOk(client->GetProjectFolders(project.ID)).size(), 7u);
  EXPECT_FALSE(client->GetProjectFolderByPath(project.ID, "Shoot_Day.zlink").has_value());

  // A capture of its own, begun after the first pass, so that pass's creation lines cannot upset
  // the negative check below.
  base::LogCapture again;
  const auto second = ExpectOk(
      folders.CreateFolderStructure(base::Context(), project.ID, tree.root(), "Shoot_Day", ""));
  // Compares IDs and not paths: a folder created afresh could have the same path but not the same
  // ID. Equal lists also show that the order is the same in both passes.
  EXPECT_EQ(field(second, &api::ProjectFolder::ID), field(first, &api::ProjectFolder::ID));
  EXPECT_EQ(ExpectOk(client->GetProjectFolders(project.ID)).size(), 7u);
  EXPECT_THAT(again.Lines(), Contains("Folder already exists: Shoot_Day (ID: " + created[0]->ID +
                                      ", Path: Shoot_Day)"));
  // The prefix ends in the word "folder", so it catches the lines for single folders but not a
  // total such as "Successfully created 7 folders total".
  EXPECT_THAT(again.Lines(), Not(Contains(::testing::StartsWith("Successfully created folder"))));
}

TEST_F(CoordinatorTest, ATreeRegisteredUnderADestinationWithoutRecordLandsAtTheTop) {
  const auto client = signedIn("folders-nowhere@tarnwick.test");
  const auto project = createProject(*client, "Folder Nowhere");
  const FolderTree tree;
  const cloud::FolderManager folders(std::make_shared<cloud::APIClientAdapter>(client), paths_);

  base::LogCapture log;
  // The target path is dotted and includes the tree's own label, while the last argument is the
  // destination alone, with slashes.
  const auto result = ExpectOk(folders.CreateFolderStructure(
      base::Context(), project.ID, tree.root(), "Clients.Nowhere.Shoot_Day", "Clients/Nowhere"));
  // Every record is made at the top: the destination has none, so no parent path can be found.
  // The second attempt at "cams" (as the missing parent of "B") is refused by the service as a
  // duplicate of a top-level record and left out.
  EXPECT_THAT(field(result, &api::ProjectFolder::Path),
              ElementsAre("Shoot_Day", "cache", "a_b", "a_b_2", "cams", "A", "B"));
  for (const auto& folder : result.CreatedFolders)
    EXPECT_FALSE(folder->ParentFolderID.has_value()) << folder->Path;
  const auto lines = log.Lines();
  EXPECT_THAT(lines, Contains("Warning: Parent folder not found for path Clients.Nowhere"));
  // Matched by its start only, because the text after the last colon comes from the refusal
  // itself.
  EXPECT_THAT(lines, Contains(::testing::StartsWith("Warning: Failed to create parent folder cams: "
                                                    "failed to create folder in database: ")));
  // Six folders and the top one; a second "cams" record would make eight.
  EXPECT_EQ(ExpectOk(client->GetProjectFolders(project.ID)).size(), 7u);
}

TEST_F(CoordinatorTest, AProjectSyncReportsTheServicesResult) {
  const auto client = signedIn("sync-one@tarnwick.test");
  const auto project = createProject(*client, "Sync Single");
  // Two objects in the project's storage that the service has no record of yet.
  const auto credentials = ExpectOk(client->GetS3Credentials(project.ID, 3600));
  const auto& server = devstack().storage();
  // The store is opened with the storage server's own keys. Of the project's credentials only the
  // bucket and the key prefix are used, to put the objects where the service will look.
  auto storage = ExpectOk(storage::Client::Create(storage::ClientConfig{
      {server.access_key_id, server.secret_access_key, ""}, server.region, server.endpoint, {}}));
  // One key lies in a folder and one at the top, which gives the two files and the one folder
  // expected in the result below.
  for (const std::string key : {"Day_1/a.txt", "b.txt"}) {
    ExpectOk(storage->PutObject(base::Context(), credentials.Bucket, credentials.KeyPrefix + key,
                                storage::BodyOf("data")));
  }

  // Each object here is handed to a later one, and locals are destroyed in reverse order, so the
  // sync manager goes before everything it was given. Keep this order.
  support::RecordingSink sink;
  cloud::TransferRegistry registry;
  cloud::ProgressTracker tracker(sink, registry);
  const auto service = std::make_shared<cloud::APIClientAdapter>(client);
  cloud::CredentialManager credentialMgr(service);
  cloud::SyncManager sync(service, credentialMgr, tracker);
  ASSERT_TRUE(sync.SyncProjectWithS3(base::Context(), project.ID).has_value());

  const auto events = sink.Events();
  // Fatal on purpose: events[0] is read right after, and must exist.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sync:complete");
  EXPECT_EQ(events[0].payload["projectId"], project.ID);
  const auto& result = events[0].payload["result"];
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["message"], "Synced 2 files from storage");
  EXPECT_EQ(result["files_added"], 2);
  EXPECT_EQ(result["files_removed"], 0);
  EXPECT_EQ(result["folders_added"], 1);
  EXPECT_TRUE(result["started_at"].is_string());
  EXPECT_TRUE(result["completed_at"].is_string());
  // The service did reconcile: a second sync finds nothing new.
  EXPECT_EQ(ExpectOk(client->SyncProjectWithS3(project.ID)).FilesAdded, 0);
}

TEST_F(CoordinatorTest, AScheduledPassSyncsEveryProjectAndReportsTheOneThatFails) {
  support::FaultProxy proxy(devstack().Get("API_BASE_URL"));
  // The client is given the proxy's address, so its project calls and its syncs all go through the
  // proxy, where one of them can be made to fail.
  const auto client = signedIn("sync-all@tarnwick.test", proxy.endpoint());
  for (const char* name : {"Pass One", "Pass Two", "Pass Three"})
    createProject(*client, name);
  // The order of this list, not the order of creation, decides which project is the second. The
  // scheduled pass is expected to go through the projects in the same order.
  const auto projects = ExpectOk(client->GetProjects());
  // Guards projects[1] and projects[2] below. The failing rule can only be added now, because its
  // target contains the ID of the second project.
  ASSERT_EQ(projects.size(), 3u);
  // The service fails the second project's sync.
  proxy.Add({.fault = support::FaultProxy::Fault::kSlowDown,
             .method = "POST",
             .target_contains = "/projects/" + projects[1].ID + "/sync_s3"});

  support::RecordingSink sink;
  cloud::TransferRegistry registry;
  cloud::ProgressTracker tracker(sink, registry);
  const auto service = std::make_shared<cloud::APIClientAdapter>(client);
  cloud::CredentialManager credentialMgr(service);
  // The period of an hour is far longer than the 60 s wait below, so a second pass cannot add
  // events. The short first delay gets the pass going at once, and the pause of a second is long
  // enough to measure.
  cloud::SyncManager sync(service, credentialMgr, tracker,
                          {.period = 1h, .firstDelay = 100ms, .betweenProjects = 1s});
  // Must begin before the scheduler starts, since the wait below depends on a line logged at its
  // end.
  base::LogCapture log;
  const auto app = base::Context::WithCancel(base::Context());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sync.StartSyncScheduler(app));
  app.Cancel();  // the first pass runs all the same
  // The line about stopping marks the end of the background work, so the events and log lines read
  // afterwards are complete.
  ASSERT_TRUE(support::WaitUntil(
      [&] { return std::ranges::count(log.Lines(), "S3 sync scheduler stopped") == 1; }, 60s));
  // Three projects with 1 s each make 3 s, so the pause also follows the last project. Only a
  // lower bound is checked, as a slow machine can only take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);  // a pause after each project

  const auto events = sink.Events();
  // Three events for three projects: the failure in the middle is reported and does not end the
  // pass.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "sync:complete");
  EXPECT_EQ(events[0].payload["projectId"], projects[0].ID);
  EXPECT_EQ(events[1].name, "sync:error");
  EXPECT_EQ(events[1].payload["projectId"], projects[1].ID);
  EXPECT_EQ(events[1].payload["projectName"], projects[1].ProjectName);
  EXPECT_TRUE(events[1].payload["error"].get<std::string>().starts_with(
      "failed to sync project with S3 via API: "))
      << events[1].payload.dump();
  EXPECT_EQ(events[2].name, "sync:complete");
  EXPECT_EQ(events[2].payload["projectId"], projects[2].ID);
  // One hit of the rule ties the single "sync:error" to the failure injected above.
  EXPECT_EQ(proxy.Applied(support::FaultProxy::Fault::kSlowDown), 1);

  const auto lines = log.Lines();
  EXPECT_THAT(lines, Contains("Running sync for project: " + projects[1].ProjectName + " (" +
                              projects[1].ID + ")"));
  EXPECT_THAT(lines, Contains(::testing::StartsWith("Failed to sync project " +
                                                    projects[1].ProjectName + ": ")));
  EXPECT_THAT(lines, Contains("Successfully synced project: " + projects[2].ProjectName));
  // The closing line is logged even though one of the projects failed.
  EXPECT_THAT(lines, Contains("Completed scheduled S3 sync for all projects"));
}

}  // namespace
