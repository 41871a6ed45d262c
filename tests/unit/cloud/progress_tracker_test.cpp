/*
 * Checks how ProgressTracker turns reports about uploads, downloads and syncs into named JSON
 * events and log lines. Tracked uploads live in a table: a start adds a row, progress updates it,
 * and completion or failure removes it, after which reports for that session are dropped.
 * Downloads need only a recorded start for their duration, and their events go out even without
 * one. Time comes from a clock moved by hand and events are read back from a recording sink,
 * except in the lock test, whose sink calls back into the tracker from a second thread.
 */
#include "cloud/progress_tracker.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/recording_sink.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;

// A clock the test moves by hand; safe from any thread.
class DrivenClock {
 public:
  // Time begins at one hour instead of the epoch, so a time_point left at its default cannot pass
  // for the present.
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(1h) + std::chrono::nanoseconds(offset_.load());
  }
  // The addition is a single atomic step, so advances made by several threads at once all add up.
  void Advance(std::chrono::nanoseconds d) { offset_ += d.count(); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

// The whole payload, keys and JSON types included: nlohmann's == takes 50 and 50.0 as equal, the
// page does not see them so.
void expectEvent(const support::RecordingSink::Event& event, std::string_view name,
                 std::string_view payload) {
  EXPECT_EQ(event.name, name);
  // dump() writes object keys in sorted order and without spaces, so the key order and line breaks
  // of the expected text do not matter, while 50 against 50.0 does.
  EXPECT_EQ(event.payload.dump(), json::parse(payload).dump()) << name;
}

// GoogleTest builds a new fixture for each test, so the table starts empty and the recorded events
// count from index 0.
class ProgressTrackerTest : public ::testing::Test {
 protected:
  std::vector<support::RecordingSink::Event> events() const { return events_.Events(); }

  support::RecordingSink events_;
  DrivenClock clock_;
  TransferRegistry registry_;
  // Declared last because it is given the sink, the registry and the clock: they are built before
  // it and destroyed after it.
  ProgressTracker tracker_{events_, registry_, [this] { return clock_.Now(); }};
};

TEST_F(ProgressTrackerTest, UploadFromStartToCompletion) {
  base::LogCapture log;
  tracker_.StartTransfer("s1", "p1", 3 << 20);
  tracker_.EmitUploadStarted("s3://b/projects/alpha/", "p1", "s1", 7, 3 << 20);
  clock_.Advance(2s);
  // This marks the end of the byte transfer only. It emits and logs but leaves the row in place,
  // and CompleteTransfer removes it later.
  tracker_.S3CompleteTransfer("s1");
  EXPECT_EQ(tracker_.GetActiveTransferCount(), 1);  // still tracked until the service is told
  clock_.Advance(148s);
  tracker_.CompleteTransfer("s1");
  EXPECT_EQ(tracker_.GetActiveTransferCount(), 0);

  const auto got = events();
  ASSERT_EQ(got.size(), 4u);
  // Two events share the name "upload:started" but not their fields: StartTransfer sends
  // totalBytes, EmitUploadStarted sends dest, totalFiles and totalSize.
  expectEvent(got[0], "upload:started",
              R"({"projectId":"p1","uploadSessionId":"s1","totalBytes":3145728})");
  expectEvent(got[1], "upload:started",
              R"({"dest":"s3://b/projects/alpha/","projectId":"p1","uploadSessionId":"s1",
                  "totalFiles":7,"totalSize":3145728})");
  expectEvent(got[2], "upload:s3complete",
              R"({"projectId":"p1","uploadSessionId":"s1","totalBytes":3145728})");
  expectEvent(got[3], "upload:complete", R"({"projectId":"p1","uploadSessionId":"s1"})");

  // Both speeds are averages since the start: 3145728 bytes over 2 s is 1572864 B/s, or 1.50 MB/s,
  // and over 2 + 148 = 150 s it is about 20971.5 B/s, or 20.5 KB/s.
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(
          "ProgressTracker: Started tracking transfer s1 for project p1 (total: 3145728 bytes). "
          "Active transfers: 1",
          "S3 upload completed: session=s1, duration=2.0s, size=3145728 bytes, speed=1.50 MB/s",
          "ProgressTracker: GetActiveTransferCount returning 1 active transfers",
          "Upload completed: session=s1, duration=2m 30s, size=3145728 bytes, speed=20.5 KB/s"));
}

TEST_F(ProgressTrackerTest, SpeedMovesEveryHalfSecondAndTenPercentAtATime) {
  tracker_.StartTransfer("s1", "p1", 1000);
  // The advances add up, so the reports fall at 0.2, 0.5, 1.0, 1.25, 2.0 and 3.0 s. Speed is
  // measured from the last move, not the last report: the 500 B/s of the fifth step is (900 - 400)
  // bytes over 1 s, although 600 was reported in between. The time left is the remaining bytes
  // over the smoothed speed, here 100 / 410.
  const struct {
    std::chrono::milliseconds advance;
    std::int64_t bytes;
    std::string_view filename;
    std::string_view want;  // the fields after "filename"
  } steps[] = {
      // Within the first 0.5 s: no speed yet, so no time left either.
      {200ms, 100, "a.bin",
       R"("bytesTransferred":100,"totalBytes":1000,"progressPercent":10.0,"speed":0.0,
          "etaSeconds":0.0)"},
      // Exactly 0.5 s is not more than 0.5 s.
      {300ms, 200, "a.bin",
       R"("bytesTransferred":200,"totalBytes":1000,"progressPercent":20.0,"speed":0.0,
          "etaSeconds":0.0)"},
      // The first move takes the average since the start: 400 B in 1 s.
      {500ms, 400, "uploading...",
       R"("bytesTransferred":400,"totalBytes":1000,"progressPercent":40.0,"speed":400.0,
          "etaSeconds":1.5)"},
      // 0.25 s later: the speed stays, the time left follows the count.
      {250ms, 600, "b.bin",
       R"("bytesTransferred":600,"totalBytes":1000,"progressPercent":60.0,"speed":400.0,
          "etaSeconds":1.0)"},
      // 1 s after the last move at 500 B/s: 10 % of the way, 410 B/s.
      {750ms, 900, "b.bin",
       R"("bytesTransferred":900,"totalBytes":1000,"progressPercent":90.0,"speed":410.0,
          "etaSeconds":0.24390243902439024)"},
      // At the total: 0.1 × 100 + 0.9 × 410, and no time left.
      {1000ms, 1000, "verification",
       R"("bytesTransferred":1000,"totalBytes":1000,"progressPercent":100.0,"speed":379.0,
          "etaSeconds":0.0)"},
  };
  for (const auto& step : steps) {
    clock_.Advance(step.advance);
    // Each report sends an event, also when it comes too soon to move the speed.
    tracker_.UpdateProgress("s1", step.bytes, step.filename);
  }

  const auto got = events();
  // The extra event is the "upload:started" at index 0, which is why step i is compared with event
  // i + 1.
  ASSERT_EQ(got.size(), 1 + std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // fmt turns doubled braces into literal ones, so only the two single pairs are filled in, with
    // the filename and the remaining fields.
    expectEvent(got[i + 1], "upload:progress",
                fmt::format(R"({{"projectId":"p1","uploadSessionId":"s1","filename":"{}",{}}})",
                            steps[i].filename, steps[i].want));
  }

  // The LastUpdate fields belong to the last speed move. The final report came 1 s after the move
  // before it, so it moved the speed and set both fields.
  const auto transfer = tracker_.GetActiveTransfers().at("s1");
  EXPECT_EQ(transfer.LastUpdateTime, clock_.Now());
  EXPECT_EQ(transfer.LastUpdateBytes, 1000);
}

TEST_F(ProgressTrackerTest, NoPercentAndNoTimeLeftWithoutATotal) {
  tracker_.StartTransfer("s1", "p1", 0);
  clock_.Advance(1s);
  // A total of 0 must not be divided by: the percentage and the time left stay 0.0, while the
  // speed is still the plain average of 500 B over 1 s.
  tracker_.UpdateProgress("s1", 500, "a.bin");

  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  expectEvent(got[1], "upload:progress",
              R"({"projectId":"p1","uploadSessionId":"s1","filename":"a.bin",
                  "bytesTransferred":500,"totalBytes":0,"progressPercent":0.0,"speed":500.0,
                  "etaSeconds":0.0})");
}

TEST_F(ProgressTrackerTest, ReportsForUntrackedUploadsAreSilent) {
  base::LogCapture log;
  // A session that was not started has no row, so these four calls neither send an event nor write
  // a log line.
  tracker_.UpdateProgress("never", 1, "a.bin");
  tracker_.S3CompleteTransfer("never");
  tracker_.CompleteTransfer("never");
  tracker_.FailTransfer("never", base::Error("boom"));

  tracker_.StartTransfer("s1", "p1", 100);
  // Failing the upload sends the error and removes its row. That removal is what silences the
  // later calls, which then find as little as those for "never".
  tracker_.FailTransfer("s1", base::Error("cancelled by user"));
  // The background upload of a cancelled session runs on; nothing of it reaches the page.
  tracker_.UpdateProgress("s1", 50, "a.bin");
  tracker_.S3CompleteTransfer("s1");
  tracker_.CompleteTransfer("s1");
  tracker_.FailTransfer("s1", base::Error("late"));

  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  expectEvent(got[0], "upload:started",
              R"({"projectId":"p1","uploadSessionId":"s1","totalBytes":100})");
  expectEvent(got[1], "upload:error",
              R"({"projectId":"p1","uploadSessionId":"s1","error":"cancelled by user"})");
  EXPECT_EQ(tracker_.GetActiveTransferCount(), 0);
  // Only the start is logged: a failure writes nothing, and a count of 0 neither.
  EXPECT_THAT(log.Lines(), ElementsAre("ProgressTracker: Started tracking transfer s1 for project "
                                       "p1 (total: 100 bytes). Active transfers: 1"));
}

TEST_F(ProgressTrackerTest, FailureCarriesTheWholeMessage) {
  tracker_.StartTransfer("s1", "p1", 100);
  // The event must hold the whole chain, the outer text and its cause joined by ": ", not just the
  // outer text.
  tracker_.FailTransfer("s1", base::Wrap("failed to upload", base::Error("connection reset")));
  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  expectEvent(got[1], "upload:error",
              R"({"projectId":"p1","uploadSessionId":"s1",
                  "error":"failed to upload: connection reset"})");
}

TEST_F(ProgressTrackerTest, TableOfUploadsInFlight) {
  tracker_.StartTransfer("s1", "p1", 100);
  clock_.Advance(1s);
  tracker_.UpdateProgress("s1", 60, "a.bin");
  // s2 starts 1 s after s1, at the present reading of the clock, so the two rows can be told apart
  // by their start times.
  tracker_.StartTransfer("s2", "p2", 200);

  // The capture begins after both starts, so their log lines are not among those compared below.
  base::LogCapture log;
  EXPECT_EQ(tracker_.GetActiveTransferCount(), 2);
  EXPECT_THAT(log.Lines(),
              ElementsAre("ProgressTracker: GetActiveTransferCount returning 2 active transfers"));

  auto copy = tracker_.GetActiveTransfers();
  ASSERT_EQ(copy.size(), 2u);
  const TransferProgress& s1 = copy.at("s1");
  EXPECT_EQ(s1.ProjectID, "p1");
  EXPECT_EQ(s1.SessionID, "s1");
  EXPECT_EQ(s1.TotalBytes, 100);
  EXPECT_EQ(s1.TransferredBytes, 60);
  EXPECT_EQ(s1.StartTime, clock_.Now() - 1s);
  EXPECT_EQ(s1.LastUpdateTime, clock_.Now());
  EXPECT_EQ(s1.LastUpdateBytes, 60);
  // The first speed has nothing to be smoothed with: 60 bytes in the 1 s since the start are taken
  // as they are.
  EXPECT_EQ(s1.SmoothedSpeed, 60.0);
  const TransferProgress& s2 = copy.at("s2");
  EXPECT_EQ(s2.StartTime, clock_.Now());
  // A new row counts its start as the last update, with 0 bytes. The first speed measured from
  // there is therefore the average since the start.
  EXPECT_EQ(s2.LastUpdateTime, clock_.Now());
  EXPECT_EQ(s2.TransferredBytes, 0);
  EXPECT_EQ(s2.SmoothedSpeed, 0.0);

  // A copy: changing it leaves the tracker's table alone.
  copy.at("s1").TransferredBytes = 99;
  copy.erase("s2");
  EXPECT_EQ(tracker_.GetActiveTransfers().at("s1").TransferredBytes, 60);
  EXPECT_EQ(tracker_.GetActiveTransfers().size(), 2u);
}

TEST_F(ProgressTrackerTest, StartingASessionAgainStartsItAfresh) {
  tracker_.StartTransfer("s1", "p1", 100);
  clock_.Advance(1s);
  tracker_.UpdateProgress("s1", 60, "a.bin");

  base::LogCapture log;
  // The second start replaces the row instead of adding one, so the count in the log stays at 1
  // and the project and total are the new ones.
  tracker_.StartTransfer("s1", "p9", 500);
  EXPECT_THAT(log.Lines(), ElementsAre("ProgressTracker: Started tracking transfer s1 for project "
                                       "p9 (total: 500 bytes). Active transfers: 1"));
  const auto transfer = tracker_.GetActiveTransfers().at("s1");
  EXPECT_EQ(transfer.ProjectID, "p9");
  EXPECT_EQ(transfer.TotalBytes, 500);
  EXPECT_EQ(transfer.TransferredBytes, 0);
  EXPECT_EQ(transfer.LastUpdateBytes, 0);
  // The old speed of 60 B/s has to go too, or it would be mixed into the average of the new run.
  EXPECT_EQ(transfer.SmoothedSpeed, 0.0);
  EXPECT_EQ(transfer.StartTime, clock_.Now());
}

TEST_F(ProgressTrackerTest, DownloadSessions) {
  base::LogCapture log;
  tracker_.EmitDownloadStarted("p1", "d1", 5000, 3);
  // Speed and time left are passed on as the caller gives them. Worked out from these sizes the
  // time left would be about 2.9 s, yet the event carries 3.0.
  tracker_.EmitDownloadProgress("p1", "d1", "photos/a.jpg", 2048, 5000, 1024.0, 3.0);
  clock_.Advance(90s);
  tracker_.EmitDownloadCompleteWithSession("p1", "d1", "s3://b/projects/alpha/photos/",
                                           "/home/u/Downloads/photos");

  tracker_.EmitDownloadStarted("p1", "d2", 10, 1);
  clock_.Advance(500ms);
  tracker_.EmitDownloadErrorWithSession("p1", "d2", "s3://b/k",
                                        base::Wrap("failed to download", base::Error("boom")));

  // A second start of the same session counts from then.
  tracker_.EmitDownloadStarted("p1", "d3", 10, 1);
  clock_.Advance(10s);
  tracker_.EmitDownloadStarted("p1", "d3", 10, 1);
  clock_.Advance(2500ms);
  // Ending a download uses up its recorded start, so the same session cancelled again below counts
  // as one without a start.
  tracker_.EmitDownloadCancelledWithSession("p1", "d3", "s3://b/k");

  // Without a recorded start (never started, or already ended) the events still go out, without
  // the log line or the duration.
  tracker_.EmitDownloadCompleteWithSession("p1", "d1", "s3://b/k", "/tmp/k");
  tracker_.EmitDownloadErrorWithSession("p1", "d9", "s3://b/k", base::Error("boom"));
  tracker_.EmitDownloadCancelledWithSession("p1", "d3", "s3://b/k");

  // These two variants take no project or session. Their payload names the target "dest", where
  // the session variant writes "destinationPath".
  tracker_.EmitDownloadComplete("s3://b/k", "/tmp/k");
  tracker_.EmitDownloadError("s3://b/k", base::Error("access denied"));

  const auto got = events();
  // Events 3, 5 and 6 are the starts of d2 and d3; they are counted here but their payloads are
  // not compared.
  ASSERT_EQ(got.size(), 13u);
  expectEvent(got[0], "download:started",
              R"({"projectId":"p1","downloadSessionId":"d1","totalSize":5000,"totalFiles":3})");
  expectEvent(got[1], "download:progress",
              R"({"projectId":"p1","downloadSessionId":"d1","filename":"photos/a.jpg",
                  "downloadedSize":2048,"totalSize":5000,"speed":1024.0,"etaSeconds":3.0})");
  expectEvent(got[2], "download:complete",
              R"({"projectId":"p1","downloadSessionId":"d1",
                  "source":"s3://b/projects/alpha/photos/",
                  "destinationPath":"/home/u/Downloads/photos"})");
  expectEvent(got[4], "download:error",
              R"({"projectId":"p1","downloadSessionId":"d2","source":"s3://b/k",
                  "error":"failed to download: boom"})");
  // A cancelled download carries its duration in the payload, in seconds, and writes no log line;
  // completion and failure log it and leave it out of the payload. Counted from the first start of
  // d3 it would be 12.5, not 2.5.
  expectEvent(got[7], "download:cancelled",
              R"({"projectId":"p1","downloadSessionId":"d3","source":"s3://b/k","duration":2.5,
                  "message":"Download cancelled by user"})");
  expectEvent(got[8], "download:complete",
              R"({"projectId":"p1","downloadSessionId":"d1","source":"s3://b/k",
                  "destinationPath":"/tmp/k"})");
  expectEvent(got[9], "download:error",
              R"({"projectId":"p1","downloadSessionId":"d9","source":"s3://b/k","error":"boom"})");
  expectEvent(got[10], "download:cancelled",
              R"({"projectId":"p1","downloadSessionId":"d3","source":"s3://b/k",
                  "message":"Download cancelled by user"})");
  expectEvent(got[11], "download:complete", R"({"source":"s3://b/k","dest":"/tmp/k"})");
  expectEvent(got[12], "download:error", R"({"source":"s3://b/k","error":"access denied"})");

  EXPECT_THAT(log.Lines(), ElementsAre("Download completed: session=d1, duration=1m 30s, "
                                       "source=s3://b/projects/alpha/photos/",
                                       "Download failed: session=d2, duration=0.5s, "
                                       "error=failed to download: boom"));
}

TEST_F(ProgressTrackerTest, SyncEvents) {
  // The result is nested under "result" as it stands, with its own keys and its empty list kept.
  tracker_.EmitSyncComplete(
      "p1", json::parse(R"({"success":true,"message":"ok","files_added":3,"errors":[]})"));
  // The error event names the project as well as giving its ID, which the completion event does
  // not.
  tracker_.EmitSyncError("p2", "Spring Launch",
                         base::Wrap("failed to sync project", base::Error("timeout")));

  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  expectEvent(got[0], "sync:complete",
              R"({"projectId":"p1",
                  "result":{"success":true,"message":"ok","files_added":3,"errors":[]}})");
  expectEvent(got[1], "sync:error",
              R"({"projectId":"p2","projectName":"Spring Launch",
                  "error":"failed to sync project: timeout"})");
}

// While the page gets an event, another thread asks the tracker for its count. Whether that call
// gets through before the event is done shows whether the event left under the tracker's lock.
class ProbingSink final : public EventSink {
 public:
  // Runs on the thread that called the tracker, so waiting in here keeps that call, and any lock
  // it holds, in place while the probe tries to get in.
  void Emit(std::string_view name, const nlohmann::json&) override {
    // Shared with the probe because a held-up probe outlives this call: Emit returns after its
    // timeout, and the promise must still exist when the probe gets through and sets it.
    auto probe = std::make_shared<std::promise<void>>();
    auto answered = probe->get_future();
    probes_.emplace_back([this, probe] {
      // Reading the count needs the tracker's lock, which is what makes this call a probe.
      tracker->GetActiveTransferCount();
      probe->set_value();
    });
    // Under the lock the probe can never get through; a short wait is enough to see that.
    // Outside it, the probe gets through at once; the long wait only guards against a stall.
    const auto wait = expectLocked ? 100ms : 10s;
    const bool heldUp = answered.wait_for(wait) == std::future_status::timeout;
    // Written on the calling thread only, not by the probes, so the vector needs no lock of its
    // own.
    seen.push_back({std::string(name), heldUp});
  }

  // To be called once the tracker call has returned. Joining inside Emit would deadlock under the
  // lock, since the probe waits for the lock and the lock is released only after Emit ends.
  void JoinProbes() {
    for (auto& probe : probes_)
      probe.join();
    probes_.clear();
  }

  struct Seen {
    std::string name;
    bool heldUp;
  };
  // Set after construction, because the tracker takes the sink in its constructor and so has to be
  // built second. It must be set before the first event, as the probes call through it.
  ProgressTracker* tracker = nullptr;
  // Chooses only how long Emit waits; heldUp is still measured, so a wrong expectation shows up as
  // a mismatch.
  bool expectLocked = false;
  std::vector<Seen> seen;

 private:
  std::vector<std::thread> probes_;
};

TEST(ProgressTrackerLockTest, UploadEventsLeaveUnderTheLockTheOthersOutsideIt) {
  ProbingSink sink;
  TransferRegistry registry;
  // No clock is passed, so the tracker uses its default one; no time is compared in this test.
  ProgressTracker tracker(sink, registry);
  sink.tracker = &tracker;
  const base::Error err("boom");
  // The rows run in order on one tracker and build on each other. Uploads report only while
  // tracked, so s1 is started first, and s2 is started because completing s1 has removed it and
  // FailTransfer would otherwise send nothing. The locked rows are those that work on the upload
  // table.
  const struct {
    std::function<void()> call;
    std::string_view event;
    bool locked;
  } calls[] = {
      {[&] { tracker.StartTransfer("s1", "p1", 10); }, "upload:started", true},
      {[&] { tracker.UpdateProgress("s1", 5, "a.bin"); }, "upload:progress", true},
      {[&] { tracker.S3CompleteTransfer("s1"); }, "upload:s3complete", true},
      {[&] { tracker.CompleteTransfer("s1"); }, "upload:complete", true},
      {[&] { tracker.StartTransfer("s2", "p1", 10); }, "upload:started", true},
      {[&] { tracker.FailTransfer("s2", err); }, "upload:error", true},
      {[&] { tracker.EmitUploadStarted("s3://b/", "p1", "s1", 1, 10); }, "upload:started", false},
      {[&] { tracker.EmitDownloadStarted("p1", "d1", 10, 1); }, "download:started", false},
      {[&] { tracker.EmitDownloadProgress("p1", "d1", "a", 5, 10, 1, 1); }, "download:progress",
       false},
      {[&] { tracker.EmitDownloadCompleteWithSession("p1", "d1", "s", "d"); }, "download:complete",
       false},
      {[&] { tracker.EmitDownloadStarted("p1", "d2", 10, 1); }, "download:started", false},
      {[&] { tracker.EmitDownloadErrorWithSession("p1", "d2", "s", err); }, "download:error",
       false},
      {[&] { tracker.EmitDownloadStarted("p1", "d3", 10, 1); }, "download:started", false},
      {[&] { tracker.EmitDownloadCancelledWithSession("p1", "d3", "s"); }, "download:cancelled",
       false},
      {[&] { tracker.EmitDownloadComplete("s", "d"); }, "download:complete", false},
      {[&] { tracker.EmitDownloadError("s", err); }, "download:error", false},
      {[&] { tracker.EmitSyncComplete("p1", json::object()); }, "sync:complete", false},
      {[&] { tracker.EmitSyncError("p1", "n", err); }, "sync:error", false},
  };
  for (const auto& c : calls) {
    sink.expectLocked = c.locked;
    c.call();
    // The probes have to finish before the next call, or one still waiting for the lock could
    // overlap with the next row.
    sink.JoinProbes();
    // Stops the test when no event or more than one was seen, so that reading seen[0] below is
    // valid.
    ASSERT_EQ(sink.seen.size(), 1u) << c.event;
    EXPECT_EQ(sink.seen[0].name, c.event);
    EXPECT_EQ(sink.seen[0].heldUp, c.locked) << c.event;
    sink.seen.clear();
  }
}

// Run under TSan: uploads, readers and downloads at once on one tracker.
TEST(ProgressTrackerConcurrencyTest, ConcurrentReportsKeepEachUploadInOrder) {
  support::RecordingSink sink;
  DrivenClock clock;
  TransferRegistry registry;
  ProgressTracker tracker(sink, registry, [&] { return clock.Now(); });
  // The report count also serves as each upload's total, so the last report reaches exactly 100
  // percent.
  constexpr int kUploads = 4;
  constexpr int kReports = 200;

  std::atomic<bool> uploading{true};
  std::vector<std::thread> threads;
  for (int u = 0; u < kUploads; ++u) {
    // The index is captured by value because the loop changes it. Everything else is captured by
    // reference, which holds as long as all threads are joined before these locals go away.
    threads.emplace_back([&, u] {
      const std::string session = fmt::format("s{}", u);
      tracker.StartTransfer(session, "p1", kReports);
      for (int i = 1; i <= kReports; ++i) {
        // All uploads push the same clock, 4 x 200 x 10 ms = 8 s in total, so reports also cross
        // the half-second mark at which the speed moves.
        clock.Advance(10ms);
        tracker.UpdateProgress(session, i, "a.bin");
      }
      tracker.S3CompleteTransfer(session);
      tracker.CompleteTransfer(session);
    });
  }
  // Reads whole copies of the table while uploads change it; a row with more bytes transferred
  // than its total would be a torn or mixed-up one.
  threads.emplace_back([&] {
    while (uploading) {
      for (const auto& [session, transfer] : tracker.GetActiveTransfers())
        EXPECT_LE(transfer.TransferredBytes, transfer.TotalBytes) << session;
    }
  });
  // Downloads run alongside on the same tracker, with session names that do not collide with those
  // of the uploads.
  threads.emplace_back([&] {
    for (int d = 0; d < 50; ++d) {
      const std::string session = fmt::format("d{}", d);
      tracker.EmitDownloadStarted("p1", session, 10, 1);
      tracker.EmitDownloadProgress("p1", session, "a", 5, 10, 1, 1);
      tracker.EmitDownloadCompleteWithSession("p1", session, "s", "d");
    }
  });
  // The uploads sit first in the vector and are joined first, so the reader keeps running for as
  // long as they do.
  for (int u = 0; u < kUploads; ++u)
    threads[u].join();
  // Has to come before the remaining joins: the reader loops until the flag drops, and joining it
  // earlier would hang.
  uploading = false;
  for (std::size_t t = kUploads; t < threads.size(); ++t)
    threads[t].join();

  EXPECT_EQ(tracker.GetActiveTransferCount(), 0);
  // Grouped by session because events of different uploads may interleave freely; only the order
  // within one upload is fixed.
  std::map<std::string, std::vector<std::int64_t>> reported;
  int completed = 0;
  for (const auto& event : sink.Events()) {
    if (event.name == "upload:progress") {
      reported[event.payload["uploadSessionId"]].push_back(event.payload["bytesTransferred"]);
    } else if (event.name == "upload:complete") {
      ++completed;
    }
  }
  EXPECT_EQ(completed, kUploads);
  ASSERT_EQ(reported.size(), std::size_t{kUploads});
  // Holds 1 to 200. Comparing whole vectors catches a lost, doubled or swapped report.
  std::vector<std::int64_t> inOrder(kReports);
  std::iota(inOrder.begin(), inOrder.end(), 1);
  for (const auto& [session, counts] : reported)
    EXPECT_EQ(counts, inOrder) << session;
}

}  // namespace
}  // namespace cloud
