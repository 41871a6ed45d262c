// The download road of the transfer coordinator, with the in-memory service and a download engine
// whose downloads each test scripts: what the engine is asked, what the page hears of each session
// and in which order, and how a cancel and the coordinator's end stop a session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud/manager.h"
#include "support/memory_api_client.h"
#include "support/recording_sink.h"
#include "support/wait_until.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;

// What one call of the scripted engine was asked.
struct ScriptedDownloadCall {
  std::string operation;  // "file", "folder", "zip", "item" or "item folder"
  std::string sessionID;  // empty for the items of a list
  std::vector<std::string> sources;
  std::string destination;
  // Only the folder operation is given a size; the other operations record 0.
  std::int64_t totalSize = 0;
  std::string accessKeyID;
};

// A download as a test scripts it: it may report, wait for its token and end as it likes. The
// items of a list get no reports.
using DownloadScript =
    std::function<base::Status(const base::Context& ctx, const DownloadReports& reports)>;

// Each override records its arguments under an operation name and then plays the script, whose
// status becomes the download's result. The mutex and the list of calls are references to the
// fixture's members, so the calls can still be read once the engine is gone, and the fixture has
// to outlive the engine.
class ScriptedDownloadEngine final : public Downloader {
 public:
  ScriptedDownloadEngine(DownloadScript script, std::mutex& mu,
                         std::vector<ScriptedDownloadCall>& calls)
      : script_(std::move(script)), mu_(mu), calls_(calls) {}

  base::Status DownloadWithProgress(const base::Context& ctx, std::string_view sessionID,
                                    std::string_view source, std::string_view destination,
                                    const api::S3Credentials& credentials,
                                    const DownloadReports& reports) override {
    return run({"file",
                std::string(sessionID),
                {std::string(source)},
                std::string(destination),
                0,
                credentials.AccessKeyID},
               ctx, reports);
  }
  base::Status DownloadFolderWithProgress(const base::Context& ctx, std::string_view sessionID,
                                          std::string_view source, std::string_view destination,
                                          const api::S3Credentials& credentials,
                                          std::int64_t totalSize,
                                          const DownloadReports& reports) override {
    return run({"folder",
                std::string(sessionID),
                {std::string(source)},
                std::string(destination),
                totalSize,
                credentials.AccessKeyID},
               ctx, reports);
  }
  base::Status DownloadAsZipWithProgress(const base::Context& ctx, std::string_view sessionID,
                                         const std::vector<std::string>& sources,
                                         std::string_view zipPath,
                                         const api::S3Credentials& credentials,
                                         const DownloadReports& reports) override {
    return run(
        {"zip", std::string(sessionID), sources, std::string(zipPath), 0, credentials.AccessKeyID},
        ctx, reports);
  }
  // The item operations have no session ID and hand the script empty reports, so a script used for
  // a list must test a report before calling it.
  base::Status Download(const base::Context& ctx, std::string_view source,
                        std::string_view destination,
                        const api::S3Credentials& credentials) override {
    return run(
        {"item", "", {std::string(source)}, std::string(destination), 0, credentials.AccessKeyID},
        ctx, {});
  }
  base::Status DownloadAsZip(const base::Context& ctx, const std::vector<std::string>& sources,
                             std::string_view destination,
                             const api::S3Credentials& credentials) override {
    return run({"item zip", "", sources, std::string(destination), 0, credentials.AccessKeyID}, ctx,
               {});
  }
  base::Status DownloadFolder(const base::Context& ctx, std::string_view source,
                              std::string_view destination,
                              const api::S3Credentials& credentials) override {
    return run({"item folder",
                "",
                {std::string(source)},
                std::string(destination),
                0,
                credentials.AccessKeyID},
               ctx, {});
  }

 private:
  // The call is recorded before the script starts, which lets a test see a download that is still
  // blocked inside its script.
  base::Status run(ScriptedDownloadCall call, const base::Context& ctx,
                   const DownloadReports& reports) {
    {
      // The lock covers the recording only. A script may block until it is cancelled, and holding
      // the mutex that long would stall calls() and the other sessions' downloads.
      std::lock_guard lock(mu_);
      calls_.push_back(std::move(call));
    }
    // Runs without a lock, so two sessions can be in the script at once; state that a script
    // captures must be fit for that.
    return script_(ctx, reports);
  }

  const DownloadScript script_;
  std::mutex& mu_;
  std::vector<ScriptedDownloadCall>& calls_;
};

// Records every event, and first lets a test hold one up.
class HeldSink final : public EventSink {
 public:
  // The hook runs on the emitting thread and before the event is recorded. While the hook blocks,
  // the event is therefore not yet visible in events().
  void Emit(std::string_view name, const json& payload) override {
    if (beforeEmit)
      beforeEmit(name);
    recorded.Emit(name, payload);
  }

  std::function<void(std::string_view name)> beforeEmit;  // set before the coordinator starts
  support::RecordingSink recorded;
};

// The three names that end a session. Started and progress events leave it open.
bool isTerminal(const std::string& name) {
  return name == "download:complete" || name == "download:error" || name == "download:cancelled";
}

// URL of the test project's root: its bucket "b", then the label "alpha_test" made from the name
// "Alpha Test".
constexpr std::string_view kFolder = "s3://b/projects/alpha_test/";

// Joins a coordinator to the in-memory service, the recording sink and scripted engines. Tests
// hold the coordinator as a local variable, so it ends before the fixture members that its
// sessions write to.
class DownloadSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::Project project;
    // The storage URLs name a project by its label, which the service takes as its ID.
    project.ID = "alpha_test";
    project.ProjectName = "Alpha Test";
    project.S3Bucket = "b";
    project.S3Endpoint = "https://storage.example.test";
    service_->SetProjects(std::vector{project});
    service_->SetCredentials([](std::string_view, std::int64_t) {
      api::S3Credentials credentials;
      credentials.AccessKeyID = "AKID-DOWNLOAD";
      credentials.Bucket = "b";
      // Two hours from now, whatever lifetime was asked for, so the credentials do not run out
      // during a test.
      credentials.Expiration = base::Time::FromSys(std::chrono::system_clock::now() + 2h);
      return credentials;
    });
  }

  // Builds a coordinator whose engine factory notes the endpoint it was asked for and gives each
  // new engine its own copy of the script. Set events_.beforeEmit before calling this, as sessions
  // read the hook without a lock.
  std::unique_ptr<CloudManager> coordinator(DownloadScript script) {
    CloudManagerOptions options;
    options.makeDownloader =
        [this, script = std::move(script)](
            const std::string& endpoint) -> base::Result<std::unique_ptr<Downloader>> {
      // The factory is called by a session, not by the test's own thread, so the list of endpoints
      // needs the same mutex as the calls.
      std::lock_guard lock(mu_);
      engineEndpoints_.push_back(endpoint);
      return std::make_unique<ScriptedDownloadEngine>(script, mu_, calls_);
    };
    return std::make_unique<CloudManager>(events_, app_, service_, std::move(options));
  }

  std::vector<support::RecordingSink::Event> events() const { return events_.recorded.Events(); }
  // The events of one session, in order.
  std::vector<support::RecordingSink::Event> eventsOf(const std::string& sessionID) const {
    // Filters a snapshot by session ID. An event without an ID counts as having an empty one, so
    // it never matches a real session.
    std::vector<support::RecordingSink::Event> found;
    for (const auto& event : events()) {
      if (event.payload.value("downloadSessionId", "") == sessionID)
        found.push_back(event);
    }
    return found;
  }
  std::vector<std::string> namesOf(const std::string& sessionID) const {
    std::vector<std::string> names;
    for (const auto& event : eventsOf(sessionID))
      names.push_back(event.name);
    return names;
  }
  // The session of the first event called `name` from the `from`th on, once one has been heard.
  std::string sessionOfFirst(const std::string& name, std::size_t from = 0) const {
    std::string sessionID;
    // The result of the wait is not looked at. If the event does not come within 10 seconds the ID
    // stays empty, and the caller's checks on that session fail.
    support::WaitUntil(
        [&] {
          const auto heard = events();
          // Starting at `from` skips events that earlier coordinators left in the same sink.
          for (std::size_t i = from; i < heard.size(); ++i) {
            const auto& event = heard[i];
            if (event.name == name) {
              sessionID = event.payload.value("downloadSessionId", "");
              return true;
            }
          }
          return false;
        },
        10s);
    return sessionID;
  }
  // Counts the last events of all sessions since the fixture was set up, so a test that runs
  // several coordinators must compare with the count it took beforehand.
  int terminalEvents() const {
    return static_cast<int>(
        std::ranges::count_if(events(), [](const auto& event) { return isTerminal(event.name); }));
  }
  std::vector<ScriptedDownloadCall> calls() const {
    // Returns a copy made under the lock, because sessions may still be adding calls while a test
    // polls.
    std::lock_guard lock(mu_);
    return calls_;
  }

  // Passed both to the coordinator and to each start. No test here cancels it, so a session that
  // stops does so for another reason.
  const base::Context app_ = base::Context::WithCancel(base::Context());
  std::shared_ptr<support::MemoryAPIClient> service_ = std::make_shared<support::MemoryAPIClient>();
  HeldSink events_;
  // Guards calls_ and engineEndpoints_. It is mutable so that the const calls() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> engineEndpoints_;
  std::vector<ScriptedDownloadCall> calls_;
};

// Waits for the token, then ends as the engine does when cancelled.
base::Status untilCancelled(const base::Context& ctx, const DownloadReports& reports) {
  // The report tells a waiting test that the download is running and can be cancelled. The check
  // is needed because the items of a list come with empty reports.
  if (reports.progress)
    reports.progress("Creating ZIP archive", 0, 0, 0, 0);
  // Blocks for good unless the token ends, so a test using this script must cancel the session or
  // destroy the coordinator.
  ctx.Wait();
  // Wrapping the token's own error keeps it recognisable as a cancel, which turns the ending into
  // "download:cancelled" instead of "download:error".
  return base::Fail(base::Wrap("download failed", *ctx.Err()));
}

// Runs each case on a fresh coordinator but with the fixture's one sink. A case starts a session,
// cancels it if asked, waits for one more last event and then compares the session's events, final
// payload and engine calls with the expected ones.
TEST_F(DownloadSessionTest, EachSessionEndsWithExactlyOneLastEvent) {
  const std::vector<api::KeyedTable> items = {
      {{"source", std::string(kFolder) + "a.txt"}, {"dest", "/tmp/out/a.txt"}, {"type", "file"}},
      {{"source", std::string(kFolder) + "docs/"}, {"dest", "/tmp/out/docs"}},  // no type: skipped
      {{"source", std::string(kFolder) + "docs/"}, {"dest", "/tmp/out/docs"}, {"type", "folder"}},
  };
  struct Case {
    std::string name;
    // The returned status only says whether the session was accepted; how the download went is
    // heard through the events.
    std::function<base::Status(CloudManager&)> start;
    DownloadScript script;
    // Needs a script that reports progress and then waits, since the test takes the session ID
    // from the first progress event.
    bool cancelMidway;
    std::vector<std::string> events;  // of the session, in order
    json last;                        // the last event's payload, less the session ID and duration
    std::vector<std::string> operations;
  } cases[] = {
      {"a file, started, reported and complete",
       [&](CloudManager& m) {
         // The leading slash is dropped when the path is joined to the project's root, giving
         // ".../alpha_test/docs/a.txt".
         return m.StartDownloadWithProject(app_, "alpha_test", "/docs/a.txt", "/tmp/out/a.txt");
       },
       [](const base::Context&, const DownloadReports& reports) {
         // Two reports are expected to give two progress events, neither merged nor dropped.
         reports.progress("a.txt", 5, 10, 2.0, 2.5);
         reports.progress("a.txt", 10, 10, 0, 0);
         return base::Status();
       },
       false,
       {"download:started", "download:progress", "download:progress", "download:complete"},
       {{"projectId", "alpha_test"},
        {"source", std::string(kFolder) + "docs/a.txt"},
        {"destinationPath", "/tmp/out/a.txt"}},
       {"file"}},
      {"a folder the engine fails",
       [&](CloudManager& m) {
         // "docs" has no trailing slash, yet the expected source ends in "docs/", as a folder's
         // URL does.
         return m.StartFolderDownloadWithProject(app_, "alpha_test", "docs", "/tmp/out", 1234);
       },
       [](const base::Context&, const DownloadReports&) {
         return base::Status(base::Fail("failed to list objects: AccessDenied"));
       },
       false,
       {"download:started", "download:error"},
       {{"projectId", "alpha_test"},
        {"source", std::string(kFolder) + "docs/"},
        {"error", "failed to list objects: AccessDenied"}},
       {"folder"}},
      {"an engine error that reads as a cancel",
       [&](CloudManager& m) {
         // No project is passed here; the expected projectId "alpha_test" can only come from the
         // URL.
         return m.StartDownload(app_, std::string(kFolder) + "a.txt", "/tmp/out/a.txt");
       },
       [](const base::Context&, const DownloadReports&) {
         // Nobody cancels this session and the error has no cancel kind, so the text alone must
         // lead to "download:cancelled".
         return base::Status(base::Fail("RequestCanceled: request context canceled"));
       },
       false,
       {"download:started", "download:cancelled"},
       {{"projectId", "alpha_test"},
        {"source", std::string(kFolder) + "a.txt"},
        {"message", "Download cancelled by user"}},
       {"file"}},
      {"a ZIP cancelled mid-way",
       [&](CloudManager& m) {
         // Of the two paths only the first, "a.txt", is named as the source in the session's
         // events, while the engine gets both.
         return m.StartZipDownloadWithProject(app_, "alpha_test", {"a.txt", "docs/"},
                                              "/tmp/out/x.zip");
       },
       untilCancelled,
       true,
       {"download:started", "download:progress", "download:cancelled"},
       {{"projectId", "alpha_test"},
        {"source", std::string(kFolder) + "a.txt"},
        {"message", "Download cancelled by user"}},
       {"zip"}},
      {"a list of items, complete",
       [&](CloudManager& m) { return m.StartMultipleDownload(app_, items, "/tmp/out"); },
       [](const base::Context&, const DownloadReports&) { return base::Status(); },
       false,
       {"download:complete"},
       {{"projectId", "alpha_test"}, {"source", "multiple items"}, {"destinationPath", "/tmp/out"}},
       {"item", "item folder"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing without the lock works because the previous case destroyed its coordinator, which
    // waited for the sessions that write here.
    calls_.clear();
    engineEndpoints_.clear();
    // The sink keeps the events of earlier cases, so both counts are taken before the start and
    // serve as this case's zero point.
    const int terminalBefore = terminalEvents();
    const std::size_t eventsBefore = events().size();
    auto manager = coordinator(c.script);
    ASSERT_TRUE(c.start(*manager));
    if (c.cancelMidway) {
      // Without the offset this would find the progress event of the first case, whose session has
      // long ended and cannot be cancelled.
      const std::string sessionID = sessionOfFirst("download:progress", eventsBefore);
      ASSERT_TRUE(manager->CancelDownloadSession(sessionID));
    }
    ASSERT_TRUE(support::WaitUntil([&] { return terminalEvents() == terminalBefore + 1; }, 10s));
    manager.reset();  // waits for the session's task: nothing more may come

    // With the coordinator gone no event can follow, so the newest one is this session's last.
    const auto last = events().back();
    const std::string sessionID = last.payload.value("downloadSessionId", "");
    ASSERT_FALSE(sessionID.empty());
    // Counted again after the coordinator's end, to catch a second last event sent after the wait
    // was satisfied.
    EXPECT_EQ(terminalEvents(), terminalBefore + 1);
    EXPECT_EQ(namesOf(sessionID), c.events);
    json payload = last.payload;
    payload.erase("downloadSessionId");
    // Among these cases only the cancelled sessions that had a started event carry a duration. Its
    // value differs from run to run, so it is checked for presence and then removed before the
    // payloads are compared.
    EXPECT_EQ(payload.contains("duration"),
              last.name == "download:cancelled" && c.events.front() == "download:started");
    payload.erase("duration");
    EXPECT_EQ(payload, c.last);

    std::vector<std::string> operations;
    for (const auto& call : calls()) {
      operations.push_back(call.operation);
      EXPECT_EQ(call.accessKeyID, "AKID-DOWNLOAD");
      // The session operations name the session, for the engine's hidden files.
      EXPECT_EQ(call.sessionID, call.operation.starts_with("item") ? "" : sessionID);
    }
    // The order matters too: the items of a list are expected to reach the engine in the list's
    // order.
    EXPECT_EQ(operations, c.operations);
    // The session made the engine, for its project's endpoint.
    EXPECT_THAT(engineEndpoints_, ElementsAre("https://storage.example.test"));
  }
}

TEST_F(DownloadSessionTest, TheSessionOperationsGetWhatTheCallerAsked) {
  auto manager =
      coordinator([](const base::Context&, const DownloadReports&) { return base::Status(); });
  ASSERT_TRUE(
      manager->StartFolderDownloadWithProject(app_, "alpha_test", "/docs/2024/", "/tmp/out", 99));
  // "/" asks for the whole project, so the engine should get the root URL itself as the first
  // source.
  ASSERT_TRUE(
      manager->StartZipDownloadWithProject(app_, "alpha_test", {"/", "docs/a.txt"}, "/tmp/x.zip"));
  // Both sessions must end on their own before the reset, which would otherwise cancel one that is
  // still running.
  ASSERT_TRUE(support::WaitUntil([&] { return terminalEvents() == 2; }, 10s));
  manager.reset();

  auto got = calls();
  ASSERT_EQ(got.size(), 2u);
  // The two sessions run independently and may reach the engine in either order. Sorting by name
  // puts "folder" at index 0 and "zip" at index 1.
  std::ranges::sort(got, {}, &ScriptedDownloadCall::operation);
  EXPECT_EQ(got[0].operation, "folder");
  EXPECT_THAT(got[0].sources, ElementsAre(std::string(kFolder) + "docs/2024/"));
  EXPECT_EQ(got[0].destination, "/tmp/out");
  EXPECT_EQ(got[0].totalSize, 99);
  EXPECT_EQ(got[1].operation, "zip");
  EXPECT_THAT(got[1].sources,
              ElementsAre(std::string(kFolder), std::string(kFolder) + "docs/a.txt"));
  EXPECT_EQ(got[1].destination, "/tmp/x.zip");
  EXPECT_THAT(engineEndpoints_, ElementsAre("https://storage.example.test"));  // made once
}

TEST_F(DownloadSessionTest, TheFirstFailingItemEndsAListAndIsNamed) {
  const std::vector<api::KeyedTable> items = {
      {{"source", std::string(kFolder) + "a.txt"}, {"dest", "/tmp/out/a.txt"}, {"type", "file"}},
      {{"source", std::string(kFolder) + "b.txt"}, {"dest", "/tmp/out/b.txt"}, {"type", "file"}},
      {{"source", std::string(kFolder) + "c.txt"}, {"dest", "/tmp/out/c.txt"}, {"type", "file"}},
  };
  // Counted on the session's side, hence atomic. It is declared before the coordinator so that it
  // outlives the script that refers to it.
  std::atomic<int> attempts{0};
  auto manager = coordinator([&](const base::Context&, const DownloadReports&) {
    // The first item succeeds and the second fails; a third attempt would succeed, so only the
    // number of calls shows that the list stopped.
    return ++attempts == 2 ? base::Status(base::Fail("NoSuchKey")) : base::Status();
  });
  ASSERT_TRUE(manager->StartMultipleDownload(app_, items, "/tmp/out"));
  ASSERT_TRUE(support::WaitUntil([&] { return terminalEvents() == 1; }, 10s));
  manager.reset();

  // Two calls for three items: "c.txt" was never tried.
  EXPECT_EQ(calls().size(), 2u);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].name, "download:error");
  // The error names the failing item's URL, unlike a completed list, whose source reads "multiple
  // items".
  EXPECT_EQ(events()[0].payload["source"], std::string(kFolder) + "b.txt");
  EXPECT_EQ(events()[0].payload["error"], "NoSuchKey");
}

TEST_F(DownloadSessionTest, ACancelFindsOnlyASessionWhoseDownloadsRun) {
  auto manager = coordinator(untilCancelled);
  auto unknown = manager->CancelDownloadSession("no-such-session");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "download session no-such-session not found");

  ASSERT_TRUE(manager->StartZipDownloadWithProject(app_, "alpha_test", {"a.txt"}, "/tmp/x.zip"));
  // Waiting for progress, not just for the start, makes sure that the engine is running and the
  // session can be found by a cancel.
  const std::string sessionID = sessionOfFirst("download:progress");
  ASSERT_TRUE(manager->CancelDownloadSession(sessionID));
  // Cancelled, whether or not its engine has stopped yet, and then ended: a second cancel finds
  // nothing either time, and the page hears of the session no more.
  for (const bool ended : {false, true}) {
    // The first round asks at once, when the engine may still be stopping; the second waits until
    // the last event has been heard.
    if (ended) {
      ASSERT_TRUE(support::WaitUntil([&] { return terminalEvents() == 1; }, 10s));
    }
    auto again = manager->CancelDownloadSession(sessionID);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "download session " + sessionID + " not found");
  }
  manager.reset();
  EXPECT_THAT(namesOf(sessionID),
              ElementsAre("download:started", "download:progress", "download:cancelled"));
}

// A cancel that arrives once the engine has returned, while the session's last event goes out, is
// refused: the page hears that one last event and no other, and the cancel says so.
TEST_F(DownloadSessionTest, ACancelAfterTheEngineReturnedIsRefused) {
  // Both flags are declared before the coordinator, as its session touches them through the hook
  // until the reset below.
  std::atomic<bool> lastEventLeaving{false};
  std::atomic<bool> cancelAnswered{false};
  events_.beforeEmit = [&](std::string_view name) {
    // Other events pass without delay, so "download:started" is recorded and the test can learn
    // the session ID from it.
    if (name != "download:complete")
      return;
    // Set before the wait begins, because the test sends its cancel only after seeing this flag.
    // The wait ends once the cancel has answered or after 300 ms, so a cancel that itself waits
    // for this event cannot lock up the test.
    lastEventLeaving = true;
    // Long enough for a cancel that did not wait for this event to have answered.
    support::WaitUntil([&] { return cancelAnswered.load(); }, 300ms);
  };
  auto manager =
      coordinator([](const base::Context&, const DownloadReports&) { return base::Status(); });
  ASSERT_TRUE(manager->StartDownloadWithProject(app_, "alpha_test", "a.txt", "/tmp/out/a.txt"));
  const std::string sessionID = sessionOfFirst("download:started");
  ASSERT_TRUE(support::WaitUntil([&] { return lastEventLeaving.load(); }, 10s));
  auto cancelled = manager->CancelDownloadSession(sessionID);
  // Releases the hook if it is still waiting, so that the reset need not sit out the rest of the
  // 300 ms.
  cancelAnswered = true;
  manager.reset();

  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "download session " + sessionID + " not found");
  EXPECT_THAT(namesOf(sessionID), ElementsAre("download:started", "download:complete"));
}

TEST_F(DownloadSessionTest, TheCoordinatorsEndCancelsItsRunningSessions) {
  auto manager = coordinator(untilCancelled);
  ASSERT_TRUE(manager->StartZipDownloadWithProject(app_, "alpha_test", {"a.txt"}, "/tmp/x.zip"));
  ASSERT_TRUE(manager->StartFolderDownloadWithProject(app_, "alpha_test", "docs", "/tmp/out", 0));
  // Both engine calls must be under way first; otherwise the reset could meet a session that has
  // not reached its download yet.
  ASSERT_TRUE(support::WaitUntil([&] { return calls().size() == 2; }, 10s));
  const auto stopping = std::chrono::steady_clock::now();
  // The scripts return only when their tokens end, so this finishes only if the coordinator
  // cancels its sessions itself before waiting for them.
  manager.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);

  std::vector<std::string> lastEvents;
  for (const auto& event : events()) {
    if (isTerminal(event.name))
      lastEvents.push_back(event.name);
  }
  // One last event for each session. Both have the same name, so it does not matter which session
  // stopped first.
  EXPECT_THAT(lastEvents, ElementsAre("download:cancelled", "download:cancelled"));
  EXPECT_FALSE(app_.Done());  // the application goes on
}

}  // namespace
}  // namespace cloud
