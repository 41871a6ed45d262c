// The upload road of the transfer coordinator, with the in-memory service and an upload engine
// whose transfers each test scripts: what the service, the engine and the page are told, in which
// order, and how a cancel and the application's end stop an upload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/task_manager.h"
#include "cloud/manager.h"
#include "cloud/uploader_adapter.h"
#include "support/memory_api_client.h"
#include "support/read_override.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// What one Upload of the scripted engine was asked.
struct ScriptedUploadCall {
  // These are owned copies because Upload receives its arguments as string views, which need not
  // outlive the call, while the tests read the records afterwards.
  std::string source;
  std::string destination;
  std::string accessKeyID;
};

// A transfer as a test scripts it: it may report, wait for its token and end as it likes.
using UploadScript = std::function<base::Status(const base::Context& ctx, const std::string& source,
                                                const UploadReports& reports)>;

// Takes the place of the storage engine behind the Uploader interface: it notes what it was asked,
// then lets the test's script decide how the transfer goes. The records live in the fixture rather
// than here, so they can still be read after the coordinator has destroyed its engine.
class ScriptedUploadEngine final : public Uploader {
 public:
  // Keeps references to the mutex and the list, so both must outlive the engine. In this document
  // they are fixture members, while the coordinators owning the engines are locals of the test
  // bodies and go first.
  ScriptedUploadEngine(UploadScript script, std::mutex& mu, std::vector<ScriptedUploadCall>& calls)
      : script_(std::move(script)), mu_(mu), calls_(calls) {}

  base::Status Upload(const base::Context& ctx, std::string_view source,
                      std::string_view destination, const api::S3Credentials& credentials,
                      const UploadReports& reports) override {
    {
      // The lock covers the record and is released before the script runs. Scripts may block for
      // long, and overlapping uploads need to be inside their scripts together: with the lock
      // held, the second upload would wait here while the first waits for it at the latch.
      std::lock_guard lock(mu_);
      calls_.push_back({std::string(source), std::string(destination), credentials.AccessKeyID});
    }
    return script_(ctx, std::string(source), reports);
  }

 private:
  // One engine can run this script for several uploads at once, so whatever a script captures by
  // reference and changes has to be an atomic, a latch or something equally fit for sharing
  // between threads.
  const UploadScript script_;
  std::mutex& mu_;
  std::vector<ScriptedUploadCall>& calls_;
};

// Reports `bytes` of `file`, then the end of the transfer, and succeeds.
UploadScript uploadSucceeding(std::int64_t bytes, std::string file) {
  // Captures by value, since the script runs on a background task after this function has
  // returned.
  return [bytes, file](const base::Context&, const std::string&, const UploadReports& reports) {
    // Integer division, so an odd size rounds down: 7 bytes report 3 first, 3 bytes report 1, and
    // a single byte reports 0.
    reports.progress(bytes / 2, file);
    reports.progress(bytes, file);
    // Repeats the full byte count under a name that is no file, so each successful upload yields
    // three progress reports in total.
    reports.progress(bytes, "verification");
    reports.storageComplete();
    return base::Status();
  };
}

// Holds one project, an in-memory service and a recording sink, which every coordinator made by a
// test shares. Coordinators are locals of the tests and end before these members do, so their
// background work still finds the sink, the service and the call list in place.
class StartUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::Project project;
    project.ID = "p1";
    project.ProjectName = "Alpha Test";
    project.S3Bucket = "b";
    project.S3Endpoint = "https://storage.example.test";
    service_->SetProjects(std::vector{project});
    // Notes the lifetime asked for at each request, so a test can check both how often credentials
    // were fetched and for how long.
    service_->SetCredentials([this](std::string_view, std::int64_t seconds) {
      credentialSeconds_.push_back(seconds);
      api::S3Credentials credentials;
      credentials.AccessKeyID = "AKID-UPLOAD";
      credentials.Bucket = "b";
      // Two hours is longer than the one hour an upload asks for, so expiry plays no part in these
      // tests.
      credentials.Expiration = base::Time::FromSys(std::chrono::system_clock::now() + 2h);
      return credentials;
    });
  }

  // Builds a coordinator whose engine factory makes scripted engines. The factory adds one
  // endpoint for each engine it makes, so the size of engineEndpoints_ tells whether an engine was
  // reused or made again.
  std::unique_ptr<CloudManager> coordinator(UploadScript script) {
    CloudManagerOptions options;
    options.makeUploader =
        [this, script = std::move(script)](
            const std::string& endpoint) -> base::Result<std::unique_ptr<Uploader>> {
      // Uploads may be started from several threads, so the factory takes the same lock that
      // guards the recorded calls.
      std::lock_guard lock(mu_);
      engineEndpoints_.push_back(endpoint);
      // The script is copied into the engine, not moved: the factory keeps its own and could serve
      // a further engine.
      return std::make_unique<ScriptedUploadEngine>(script, mu_, calls_);
    };
    return std::make_unique<CloudManager>(events_, app_, service_, std::move(options));
  }

  // The names of the events of one upload session, in order.
  std::vector<std::string> eventsOf(const std::string& sessionID) const {
    // Rebuilt from the sink's full record at each call. An event without an "uploadSessionId"
    // reads as the empty string through the default and so matches no real session, instead of
    // throwing.
    std::vector<std::string> names;
    for (const auto& event : events_.Events()) {
      if (event.payload.value("uploadSessionId", "") == sessionID)
        names.push_back(event.name);
    }
    return names;
  }
  // Meant as a condition to poll. The tests wait for "upload:complete" or "upload:error" because
  // those close a session's list of events, after which the whole list can be compared.
  bool heard(const std::string& name, const std::string& sessionID) const {
    return std::ranges::count(eventsOf(sessionID), name) > 0;
  }
  // The operations of the service's requests about one session, in order.
  std::vector<std::string> requestsOf(const std::string& sessionID) const {
    std::vector<std::string> operations;
    for (const auto& request : service_->SessionRequests()) {
      // Requests are recorded as operation, space, session. For "create session-1" the length is
      // 16; taking off 9 for the session and 1 for the space leaves the 6 characters of "create".
      if (request.ends_with(" " + sessionID))
        operations.push_back(request.substr(0, request.size() - sessionID.size() - 1));
    }
    return operations;
  }
  // Returns a copy made under the lock, so a test may look at the calls while an engine could
  // still be adding one.
  std::vector<ScriptedUploadCall> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // Serves both as the application's context given to the coordinator and as the context of the
  // single calls. Cancelling it therefore stands for the end of the application.
  const base::Context app_ = base::Context::WithCancel(base::Context());
  std::shared_ptr<support::MemoryAPIClient> service_ = std::make_shared<support::MemoryAPIClient>();
  support::RecordingSink events_;
  support::TempDir dir_;
  std::vector<std::int64_t> credentialSeconds_;
  // Guards engineEndpoints_ and calls_, which background tasks and starting threads append to. It
  // is mutable so that the const calls() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> engineEndpoints_;
  std::vector<ScriptedUploadCall> calls_;
};

TEST_F(StartUploadTest, AFolderUploadIsReportedInOrderAndCompletesItsSession) {
  dir_.WriteFile("Shoot/a.txt", "abc");
  dir_.WriteFile("Shoot/cams/b.txt", "defg");
  // The scripted 7 bytes match the folder on disk: 3 in "abc" and 4 in "defg".
  auto manager = coordinator(uploadSucceeding(7, "b.txt"));
  base::LogCapture log;
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/Shoot", "p1", "Clients/2024"));
  // StartUpload returns before the transfer has ended, so the outcome has to be awaited. What
  // follows is checked without a further wait, which requires the session, the log and the active
  // count to be settled by the time "upload:complete" is emitted.
  ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:complete", "session-1"); }, 10s));

  const std::string dest = "s3://b/projects/alpha_test/Clients/2024/Shoot/";
  const auto events = events_.Events();
  // Two "upload:started", three "upload:progress", one "upload:s3complete" and one
  // "upload:complete" make seven.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].name, "upload:started");
  // The short form comes first and names the size "totalBytes"; the full form after it uses
  // "totalSize" and adds the destination and the file count. The page depends on these key names,
  // so the payloads are compared whole.
  EXPECT_EQ(events[0].payload,
            json({{"projectId", "p1"}, {"uploadSessionId", "session-1"}, {"totalBytes", 7}}));
  EXPECT_EQ(events[1].name, "upload:started");
  EXPECT_EQ(events[1].payload, json({{"dest", dest},
                                     {"projectId", "p1"},
                                     {"uploadSessionId", "session-1"},
                                     {"totalFiles", 2},
                                     {"totalSize", 7}}));
  using Report = std::pair<std::int64_t, std::string>;
  std::vector<Report> progress;
  // Positions 2 to 4 hold the script's three reports. The first shows 3 bytes because 7 / 2 is
  // rounded down.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(events[i].name, "upload:progress");
    EXPECT_EQ(events[i].payload["uploadSessionId"], "session-1");
    progress.emplace_back(events[i].payload["bytesTransferred"].get<std::int64_t>(),
                          events[i].payload["filename"].get<std::string>());
  }
  EXPECT_THAT(progress,
              ElementsAre(Report{3, "b.txt"}, Report{7, "b.txt"}, Report{7, "verification"}));
  EXPECT_EQ(events[5].name, "upload:s3complete");
  EXPECT_EQ(events[6].name, "upload:complete");
  EXPECT_EQ(events[6].payload, json({{"projectId", "p1"}, {"uploadSessionId", "session-1"}}));
  EXPECT_EQ(manager->GetActiveTransferCount(), 0);

  // One engine for the project's endpoint, given the source, the destination and the upload's
  // own credentials (asked for an hour).
  EXPECT_THAT(engineEndpoints_, ElementsAre("https://storage.example.test"));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].source, dir_.path() + "/Shoot");
  EXPECT_EQ(calls()[0].destination, dest);
  EXPECT_EQ(calls()[0].accessKeyID, "AKID-UPLOAD");
  // A single entry also shows that credentials were fetched once for the whole folder, not once
  // for each of its two files.
  EXPECT_EQ(credentialSeconds_, std::vector<std::int64_t>{3600});

  // The session is completed even though the in-memory service keeps no folder records: the
  // registration was tried, failed and only warned.
  EXPECT_THAT(service_->SessionRequests(), ElementsAre("create session-1", "complete session-1"));
  auto sessions = manager->GetProjectUploadSessions(app_, "p1");
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].Status, "completed");
  EXPECT_GT(service_->FolderRequests(), 0);
  const auto lines = log.Lines();
  EXPECT_THAT(lines, Contains("Creating folder structure in database after successful upload"));
  EXPECT_THAT(lines, Contains("Warning: Failed to create folder structure in database: failed to "
                              "create root folder: failed to create folder in database: not "
                              "offered by the in-memory service"));
  EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("Successfully created"))));
}

TEST_F(StartUploadTest, TheSessionAndTheEngineGetTheSourcesPaths) {
  dir_.WriteFile("x/My Photos/a.jpg", "12345");
  dir_.WriteFile("x/My Photos/2024/b.jpg", "67");
  dir_.WriteFile("x/report.pdf", "%PDF");
  dir_.WriteFile("x/!!!/c.txt", "c");
  // One row for each kind of source. A folder adds its sanitised name to both paths: "My Photos"
  // under "Clients/2024" gives "Clients.2024.My_Photos" as target, joined by dots, and
  // ".../Clients/2024/My_Photos/" as destination. A file adds no name, and the subfolder "Root"
  // means the project's top. A name with nothing usable in it, like "!!!", becomes "unnamed".
  struct Case {
    std::string source;
    std::string subfolder;
    std::string target;
    // Sizes are summed over the whole tree: "My Photos" holds 5 bytes in a.jpg and 2 in
    // 2024/b.jpg, hence 7 bytes in 2 files.
    std::int64_t bytes;
    std::int64_t files;
    bool isDirectory;
    std::string folderName;
    std::string destination;
  } cases[] = {
      {"My Photos", "Clients/2024", "Clients.2024.My_Photos", 7, 2, true, "My_Photos",
       "s3://b/projects/alpha_test/Clients/2024/My_Photos/"},
      {"report.pdf", "Root", "root", 4, 1, false, "", "s3://b/projects/alpha_test/"},
      {"!!!", "", "unnamed", 1, 1, true, "unnamed", "s3://b/projects/alpha_test/unnamed/"},
  };
  auto manager = coordinator(uploadSucceeding(1, "f"));
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = dir_.path() + "/x/" + c.source;
    ASSERT_TRUE(manager->StartUpload(app_, source, "p1", c.subfolder));
    // The service numbers its sessions in the order they are created. Since each row waits for its
    // completion before the next one starts, the counter here stays in step with it.
    const std::string sessionID = "session-" + std::to_string(++session);
    ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:complete", sessionID); }, 10s));

    // The newest session is the last in the list, and no other upload is under way, so it belongs
    // to this row.
    const api::UploadSession created = service_->UploadSessions().back();
    EXPECT_EQ(created.ID, sessionID);
    EXPECT_EQ(created.TargetPath, c.target);
    EXPECT_EQ(created.BytesTotal, c.bytes);
    EXPECT_EQ(created.ObjectsTotal, c.files);
    // The metadata keeps the subfolder as the caller wrote it, "Root" for the file, while
    // target_path carries the normalised "root".
    EXPECT_EQ(json(created.Meta), json({{"source_path", source},
                                        {"is_directory", c.isDirectory},
                                        {"source_folder_name", c.folderName},
                                        {"subfolder_path", c.subfolder},
                                        {"sanitized_project", "alpha_test"},
                                        {"target_path", c.target}}));
    EXPECT_EQ(calls().back().destination, c.destination);
  }
  EXPECT_EQ(engineEndpoints_.size(), 1u);  // made once, kept for every upload
}

// Covers the checks made before a session exists: a missing project ID, an unknown project and a
// source that cannot be read. The error comes back from StartUpload itself, so no waiting is
// needed.
TEST_F(StartUploadTest, EarlyFailuresReturnTheirErrorAndStartNothing) {
  dir_.WriteFile("a.txt", "a");
  struct Case {
    std::string projectID;
    std::string source;
    std::string error;
  } cases[] = {
      {"", dir_.path() + "/a.txt", "project ID is required"},
      {"p9", dir_.path() + "/a.txt", "project not found with ID: p9"},
      {"p1", dir_.path() + "/missing",
       "failed to access source: stat " + dir_.path() + "/missing: no such file or directory"},
  };
  auto manager = coordinator(uploadSucceeding(1, "a.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto started = manager->StartUpload(app_, c.source, c.projectID, "");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), c.error);
  }
  // Checked once after all the rows: a single session request, event or engine call from any of
  // them would show here.
  EXPECT_TRUE(service_->SessionRequests().empty());
  EXPECT_TRUE(events_.Events().empty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(StartUploadTest, WithoutTheSharedTaskManagerTheStorageEngineCannotBeMade) {
  // The shared task manager belongs to the whole process. Once another test has made it, the
  // condition under test can no longer be produced, so the test is skipped rather than failed.
  if (base::TaskManager::Shared() != nullptr)
    GTEST_SKIP() << "another test of this program made the shared task manager";
  dir_.WriteFile("a.txt", "a");
  // Made without options, so the default way of making an engine is used, the one that depends on
  // the shared task manager.
  CloudManager manager(events_, app_, service_);
  auto started = manager.StartUpload(app_, dir_.path() + "/a.txt", "p1", "");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(),
            "cannot upload: the shared task manager has not been started");
  // Being unable to make the engine must come to light before a session is created; otherwise a
  // session would be left open on the service.
  EXPECT_TRUE(service_->SessionRequests().empty());
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(StartUploadTest, ACredentialsFailureFailsTheSessionAndEndsTheTrackedUpload) {
  // Replaces the provider installed by SetUp, so the failure comes after the session has been
  // created and before any transfer.
  service_->SetCredentials([](std::string_view, std::int64_t) -> base::Result<api::S3Credentials> {
    return base::Fail("API error: 403");
  });
  dir_.WriteFile("a.txt", "abc");
  auto manager = coordinator(uploadSucceeding(3, "a.txt"));
  auto started = manager->StartUpload(app_, dir_.path() + "/a.txt", "p1", "");
  ASSERT_FALSE(started);
  // The prefix appears twice because two layers each add it. The three recipients get different
  // texts: the caller sees both prefixes, the session's record has a capital "Failed" in front,
  // and the page gets the inner message with one prefix.
  EXPECT_EQ(started.error().message(),
            "failed to get S3 credentials: failed to get S3 credentials: API error: 403");

  // The session was already open when the credentials failed, so it has to be closed as failed on
  // the service as well as reported to the caller.
  EXPECT_THAT(service_->SessionRequests(), ElementsAre("create session-1", "fail session-1"));
  const api::UploadSession session = service_->UploadSessions().at(0);
  EXPECT_EQ(session.Status, "failed");
  EXPECT_EQ(session.Meta.at("error"),
            "Failed to get S3 credentials: failed to get S3 credentials: API error: 403");
  const auto events = events_.Events();
  // The second, fuller "upload:started" is absent: the upload stopped before that event was due,
  // and the error follows the short form directly.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "upload:started");
  EXPECT_FALSE(events[0].payload.contains("dest"));  // the short form
  EXPECT_EQ(events[1].name, "upload:error");
  EXPECT_EQ(events[1].payload, json({{"projectId", "p1"},
                                     {"uploadSessionId", "session-1"},
                                     {"error", "failed to get S3 credentials: API error: 403"}}));
  EXPECT_EQ(manager->GetActiveTransferCount(), 0);
  EXPECT_TRUE(calls().empty());
}

TEST_F(StartUploadTest, AFailedTransferFailsTheSessionWithTheEnginesError) {
  dir_.WriteFile("Day/a.txt", "abc");
  // Reports some progress before failing, so the test also covers an upload that breaks off
  // midway.
  auto manager = coordinator([](const base::Context&, const std::string&, const UploadReports& r) {
    r.progress(1, "a.txt");
    return base::Status(base::Fail("upload failed: 0 succeeded, 1 failed"));
  });
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/Day", "p1", ""));
  ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:error", "session-1"); }, 10s));
  // No "upload:s3complete" appears, because the script ended without calling storageComplete.
  EXPECT_THAT(eventsOf("session-1"),
              ElementsAre("upload:started", "upload:started", "upload:progress", "upload:error"));
  // The engine's message reaches the page and the session's metadata unchanged, without an added
  // prefix.
  EXPECT_EQ(events_.Events().back().payload["error"], "upload failed: 0 succeeded, 1 failed");
  EXPECT_THAT(service_->SessionRequests(), ElementsAre("create session-1", "fail session-1"));
  EXPECT_EQ(service_->UploadSessions().at(0).Meta.at("error"),
            "upload failed: 0 succeeded, 1 failed");
  EXPECT_EQ(service_->FolderRequests(), 0);  // nothing registered for a failed upload
}

// The real engine on a folder that holds only a folder it cannot read: nothing to send is no
// success, whatever the file count said (it leaves unreadable folders out).
TEST_F(StartUploadTest, AFolderThatCannotBeReadFailsItsSessionAndRegistersNothing) {
  dir_.WriteFile("Shoot/locked/a.txt", "abc");
  const std::string locked = dir_.path() + "/Shoot/locked";
  // With mode 0 the folder can be neither listed nor entered, although its parent still lists it
  // by name.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // The task manager and the paths are handed to the real engine by reference and by pointer, so
  // they are declared before the coordinator and outlive it.
  base::TaskManager tasks(2);
  const PathManager paths;
  CloudManagerOptions options;
  options.makeUploader =
      [&](const std::string& endpoint) -> base::Result<std::unique_ptr<Uploader>> {
    return std::make_unique<S3Uploader>(endpoint, &paths, tasks);
  };
  auto manager = std::make_unique<CloudManager>(events_, app_, service_, std::move(options));
  // The upload's task starts from this thread and so cannot read the folder either.
  support::WithoutReadOverride([&] {
    // A failing ASSERT in here leaves just the lambda, so the permissions are still restored after
    // it. StartUpload itself succeeds: the unreadable folder is discovered by the transfer, not by
    // the first look at the source.
    ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/Shoot", "p1", ""));
    // Waits for either ending. If the upload wrongly completed, the comparison of events below
    // would say so at once instead of the wait running into its time limit.
    ASSERT_TRUE(support::WaitUntil(
        [&] { return heard("upload:error", "session-1") || heard("upload:complete", "session-1"); },
        10s));
    // Ends the coordinator before the folder becomes readable again, so no part of the upload can
    // run under the restored permissions.
    manager.reset();
  });
  ::chmod(locked.c_str(), 0755);

  EXPECT_THAT(eventsOf("session-1"),
              ElementsAre("upload:started", "upload:started", "upload:error"));
  // The same text is expected by the page and in the session's metadata, with the folder that
  // could not be opened named in full.
  const std::string error =
      "cannot read the whole folder, nothing was uploaded: open " + locked + ": permission denied";
  EXPECT_EQ(events_.Events().back().payload["error"], error);
  EXPECT_THAT(service_->SessionRequests(), ElementsAre("create session-1", "fail session-1"));
  EXPECT_EQ(service_->UploadSessions().at(0).Meta.at("error"), error);
  EXPECT_EQ(service_->FolderRequests(), 0);
}

// Whether the engine stops with the cancel or finishes anyway, the page hears the cancel and
// nothing after it, and the service keeps the session cancelled.
TEST_F(StartUploadTest, CancellingARunningUploadStopsItWithOneErrorAndNothingAfter) {
  dir_.WriteFile("Big/a.bin", std::string(100, 'a'));
  // Both flags are shared between the test's thread and the upload's task. They outlive each pass
  // of the loop, whose coordinator is gone before the next one sets them again.
  std::atomic<bool> finishesAnyway{false};
  std::atomic<bool> returned{false};
  const UploadScript script = [&](const base::Context& ctx, const std::string&,
                                  const UploadReports& reports) {
    reports.progress(10, "a.bin");
    // Blocks until the cancel arrives, so the upload cannot end by itself before the test cancels
    // it.
    ctx.Wait();
    reports.progress(20, "a.bin");  // late: the upload is no longer tracked
    // Set after the late report, so once the test sees it, that report has already been made and
    // had its chance to reach the page.
    returned = true;
    if (!finishesAnyway)
      return base::Status(base::Fail(*ctx.Err()));
    // Also late: in the second pass the script claims success after the cancel, yet
    // "upload:s3complete" must not appear among the events.
    reports.storageComplete();
    return base::Status();
  };
  for (const bool finishes : {false, true}) {
    SCOPED_TRACE(finishes ? "engine finishes anyway" : "engine stops");
    finishesAnyway = finishes;
    returned = false;
    // The service lives on across both passes and keeps counting, so the second pass gets the
    // second session even though its coordinator is new.
    const std::string sessionID = finishes ? "session-2" : "session-1";
    auto manager = coordinator(script);
    ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/Big", "p1", ""));
    // Makes sure the engine is really running when the cancel comes, and that exactly one progress
    // event precedes it.
    ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:progress", sessionID); }, 10s));

    ASSERT_TRUE(manager->CancelUploadSession(app_, "p1", sessionID));
    // The upload leaves the count as part of the cancel, without waiting for the engine, which may
    // still be on its way out.
    EXPECT_EQ(manager->GetActiveTransferCount(), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return returned.load(); }, 10s));  // the cancel reached it
    manager.reset();  // waits for the background task

    // With the background task over, no more events can come, so the absence of late ones is final
    // and not a matter of timing.
    EXPECT_THAT(eventsOf(sessionID),
                ElementsAre("upload:started", "upload:started", "upload:progress", "upload:error"));
    EXPECT_EQ(events_.Events().back().payload, json({{"projectId", "p1"},
                                                     {"uploadSessionId", sessionID},
                                                     {"error", "cancelled by user"}}));
    // One "cancel" closes the session. A "fail" from the stopping engine or a "complete" from the
    // finishing one would overwrite the cancelled state.
    EXPECT_THAT(requestsOf(sessionID), ElementsAre("create", "cancel"));
    EXPECT_EQ(service_->UploadSessions().back().Status, "cancelled");
    EXPECT_EQ(service_->FolderRequests(), 0);
  }
}

TEST_F(StartUploadTest, ACancelTheServiceRefusesChangesNothing) {
  // Makes the service answer cancels with an error while its other requests go on working.
  service_->RefuseCancels(base::Error("API error: 500"));
  dir_.WriteFile("a.txt", "abc");
  std::atomic<bool> release{false};
  auto manager =
      coordinator([&](const base::Context& ctx, const std::string&, const UploadReports& reports) {
        // Ends on the test's release or on a cancelled context. If the refused cancel still
        // reached the engine, the script would fail and the awaited "upload:complete" would not
        // come.
        while (!release && !ctx.Done())
          std::this_thread::sleep_for(1ms);
        if (ctx.Done())
          return base::Status(base::Fail(*ctx.Err()));
        reports.storageComplete();
        return base::Status();
      });
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/a.txt", "p1", ""));

  auto cancelled = manager->CancelUploadSession(app_, "p1", "session-1");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "failed to cancel upload session: API error: 500");
  // The upload is still tracked after the refusal, so its later events go on reaching the page.
  EXPECT_EQ(manager->GetActiveTransferCount(), 1);
  release = true;
  ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:complete", "session-1"); }, 10s));
  EXPECT_THAT(eventsOf("session-1"), ElementsAre("upload:started", "upload:started",
                                                 "upload:s3complete", "upload:complete"));
  // The refused cancel is on record, which shows that the service was asked and that the refusal
  // came from it, not from the coordinator.
  EXPECT_THAT(service_->SessionRequests(),
              ElementsAre("create session-1", "cancel session-1", "complete session-1"));
}

// Once every file is in storage the upload is completing its session on the service: a cancel
// then is refused before the service hears of it, and the upload completes as it would have.
TEST_F(StartUploadTest, ACancelWhileTheSessionCompletesIsRefused) {
  dir_.WriteFile("Day/a.txt", "abc");
  std::atomic<bool> completing{false};
  std::atomic<bool> release{false};
  // The hook runs within the service's handling of a request. Holding the "complete" request there
  // stretches a very short moment until the test lets go, while other operations pass straight
  // through.
  service_->SetSessionRequestHook([&](std::string_view operation, std::string_view) {
    if (operation != "complete")
      return;
    completing = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
  });
  auto manager = coordinator(uploadSucceeding(3, "a.txt"));
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/Day", "p1", ""));
  // From here on the upload's task is known to be inside the "complete" request, past the point
  // where a cancel can be accepted.
  ASSERT_TRUE(support::WaitUntil([&] { return completing.load(); }, 10s));

  auto cancelled = manager->CancelUploadSession(app_, "p1", "session-1");
  // Released before the result is asserted. An ASSERT failing earlier would leave the test with
  // the task still held in the hook, and destroying the coordinator would then wait for it without
  // end.
  release = true;
  ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:complete", "session-1"); }, 10s));
  manager.reset();

  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(),
            "upload session-1 is finishing and can no longer be cancelled");
  EXPECT_THAT(eventsOf("session-1"),
              ElementsAre("upload:started", "upload:started", "upload:progress", "upload:progress",
                          "upload:progress", "upload:s3complete", "upload:complete"));
  // No "cancel" in the list: the coordinator turned it down by itself, unlike a refusal that comes
  // from the service.
  EXPECT_THAT(requestsOf("session-1"), ElementsAre("create", "complete"));
  EXPECT_EQ(service_->UploadSessions().at(0).Status, "completed");
  EXPECT_GT(service_->FolderRequests(), 0);  // its folders were registered as for any upload
}

// The engine finishes while the service is still deciding a cancel: the upload waits for the
// answer, and the accepted cancel wins. Neither the service nor the page hears of a completion.
TEST_F(StartUploadTest, AnUploadThatEndsWhileItsCancelIsDecidedStaysCancelled) {
  dir_.WriteFile("a.txt", "abc");
  std::atomic<bool> cancelArrived{false};
  std::atomic<bool> answerCancel{false};
  // Holds the "cancel" request open, so that the service's decision is pending for as long as the
  // test needs.
  service_->SetSessionRequestHook([&](std::string_view operation, std::string_view) {
    if (operation != "cancel")
      return;
    cancelArrived = true;
    while (!answerCancel)
      std::this_thread::sleep_for(1ms);
  });
  std::atomic<bool> finish{false};
  std::atomic<bool> returned{false};
  // Watches only the test's flag and ignores its context, so the engine ends in success whatever
  // becomes of the cancel.
  auto manager = coordinator([&](const base::Context&, const std::string&, const UploadReports& r) {
    while (!finish)
      std::this_thread::sleep_for(1ms);
    // Reported while the cancel is still undecided, and the upload is still tracked then, so
    // "upload:s3complete" does reach the page in this test.
    r.storageComplete();
    returned = true;
    return base::Status();
  });
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/a.txt", "p1", ""));

  // The cancel needs a thread of its own, since CancelUploadSession does not return while the hook
  // holds its request. The test's thread meanwhile lets the engine finish and then the answer
  // through.
  std::thread canceller(
      [&] { EXPECT_TRUE(manager->CancelUploadSession(app_, "p1", "session-1")); });
  // The engine may finish only after the cancel has reached the service; the other order would be
  // the case of a completing session.
  ASSERT_TRUE(support::WaitUntil([&] { return cancelArrived.load(); }, 10s));
  finish = true;
  ASSERT_TRUE(support::WaitUntil([&] { return returned.load(); }, 10s));
  // Time for the upload to go on to completing its session, were it not waiting.
  std::this_thread::sleep_for(100ms);
  answerCancel = true;
  canceller.join();
  manager.reset();  // waits for the background task

  EXPECT_THAT(eventsOf("session-1"),
              ElementsAre("upload:started", "upload:started", "upload:s3complete", "upload:error"));
  EXPECT_EQ(events_.Events().back().payload["error"], "cancelled by user");
  // If the upload had not waited, a "complete" would stand in this list, recorded while the cancel
  // was still held.
  EXPECT_THAT(requestsOf("session-1"), ElementsAre("create", "cancel"));
  EXPECT_EQ(service_->UploadSessions().at(0).Status, "cancelled");
  EXPECT_EQ(service_->FolderRequests(), 0);
}

TEST_F(StartUploadTest, TheApplicationsEndFailsTheRunningUploads) {
  dir_.WriteFile("a.txt", "abc");
  auto manager =
      coordinator([](const base::Context& ctx, const std::string&, const UploadReports&) {
        // The context given to the engine follows the application's, so cancelling app_ below
        // wakes this wait without any call to CancelUploadSession.
        ctx.Wait();
        return base::Status(base::Fail(base::Wrap("upload cancelled by user", *ctx.Err())));
      });
  ASSERT_TRUE(manager->StartUpload(app_, dir_.path() + "/a.txt", "p1", ""));
  app_.Cancel();
  ASSERT_TRUE(support::WaitUntil([&] { return heard("upload:error", "session-1"); }, 10s));
  EXPECT_EQ(events_.Events().back().payload["error"], "upload cancelled by user: context canceled");
  // The session ends by "fail", not "cancel", because no user asked for it. The request is still
  // made although the application's context is cancelled by then, so the session is not left open.
  EXPECT_THAT(service_->SessionRequests(), ElementsAre("create session-1", "fail session-1"));
  EXPECT_EQ(service_->UploadSessions().at(0).Meta.at("error"),
            "upload cancelled by user: context canceled");
}

// Two uploads, started at once from two threads, overlap in the engine: each one's progress and
// completion reach the page under its own session, and one engine serves both.
TEST_F(StartUploadTest, OverlappingUploadsReportUnderTheirOwnSessions) {
  dir_.WriteFile("one.bin", std::string(100, '1'));
  dir_.WriteFile("two.bin", std::string(200, '2'));
  // Neither transfer goes past the latch until both have reached it, which proves the overlap. A
  // coordinator running one upload after the other would be stuck here.
  std::latch bothRunning(2);
  auto manager = coordinator(
      [&](const base::Context&, const std::string& source, const UploadReports& reports) {
        bothRunning.arrive_and_wait();
        const bool one = source.ends_with("one.bin");
        // Multiplying before dividing makes the last step exact: 100 bytes give 33, 66, 100 and
        // 200 bytes give 66, 133, 200. The two series differ, so a report under the wrong session
        // would be noticed.
        for (int step = 1; step <= 3; ++step)
          reports.progress(step * (one ? 100 : 200) / 3, one ? "one.bin" : "two.bin");
        reports.storageComplete();
        return base::Status();
      });
  std::vector<std::thread> starters;
  // The name is captured by value, because the loop variable moves on while the thread may not
  // have read it yet.
  for (const char* name : {"one.bin", "two.bin"}) {
    starters.emplace_back(
        [&, name] { EXPECT_TRUE(manager->StartUpload(app_, dir_.path() + "/" + name, "p1", "")); });
  }
  // Joining shows that both StartUpload calls have returned; the transfers themselves may still be
  // running.
  for (auto& starter : starters)
    starter.join();
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        return heard("upload:complete", "session-1") && heard("upload:complete", "session-2");
      },
      10s));

  EXPECT_EQ(engineEndpoints_.size(), 1u);
  // Which file got which session depends on which start reached the service first.
  std::map<std::string, std::string> fileOfSession;
  // Pairs each session with its file through the "source_path" the coordinator stored when it
  // created the session.
  for (const auto& session : service_->UploadSessions())
    fileOfSession[session.ID] = session.Meta.at("source_path").get<std::string>();
  for (const std::string sessionID : {"session-1", "session-2"}) {
    SCOPED_TRACE(sessionID);
    const bool one = fileOfSession[sessionID].ends_with("one.bin");
    std::vector<std::int64_t> bytes;
    for (const auto& event : events_.Events()) {
      // Events of the two sessions may be interleaved in any way, so each pass picks out its own
      // and checks the order among those.
      if (event.name != "upload:progress" || event.payload["uploadSessionId"] != sessionID)
        continue;
      EXPECT_EQ(event.payload["filename"], one ? "one.bin" : "two.bin");
      // The total is that of the session's own file, not the sum of both uploads under way.
      EXPECT_EQ(event.payload["totalBytes"], one ? 100 : 200);
      bytes.push_back(event.payload["bytesTransferred"]);
    }
    const std::vector<std::int64_t> want =
        one ? std::vector<std::int64_t>{33, 66, 100} : std::vector<std::int64_t>{66, 133, 200};
    EXPECT_EQ(bytes, want);
    EXPECT_THAT(
        eventsOf(sessionID),
        ElementsAre("upload:started", "upload:started", "upload:progress", "upload:progress",
                    "upload:progress", "upload:s3complete", "upload:complete"));
  }
}

}  // namespace
}  // namespace cloud
