/*
 * Drives an UploadProgress on a hand-moved clock and compares every callback report with exact
 * values. A run begins with initializeProgress, which sets the total and clears the count;
 * updateProgress then adds bytes and heartbeat repeats the current state. Speed depends on both
 * the clock and the bytes, so tests that leave the clock still expect 0 for it.
 */
#include "cloud/s3/upload/upload_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

// The arguments of one callback call. Equality compares speed exactly, so whole reports are
// compared only where speed is 0; the speed tests use EXPECT_DOUBLE_EQ on the field.
struct ProgressReport {
  std::int64_t transferred;
  std::int64_t total;
  std::string file;
  double speed;

  friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// An UploadProgress on a clock the test moves, recording every report.
struct ProgressRig {
  std::chrono::steady_clock::time_point now{1h};
  std::vector<ProgressReport> reports;
  // Declared last because members are initialised in order and both callbacks use the ones above.
  // They capture this, so a rig must stay where it was built.
  UploadProgress progress{
      [this](std::int64_t transferred, std::int64_t total, const std::string& file, double speed) {
        reports.push_back({transferred, total, file, speed});
      },
      [this] { return now; }};
};

TEST(UploadProgressTest, TheReadThatCompletesTheTotalReportsThreeTimes) {
  ProgressRig rig;
  rig.progress.initializeProgress(10 * kMiB);
  rig.progress.updateProgress(4 * kMiB, "a.bin");
  rig.progress.updateProgress(4 * kMiB, "a.bin");
  rig.progress.updateProgress(4 * kMiB, "a.bin");  // capped: a retried part read again
  // The total is already reached, so this byte is neither counted nor reported.
  rig.progress.updateProgress(1, "a.bin");
  // The third read would make 12 MiB; it is held at 10 and gives the last three entries, the final
  // one named "verification" instead of the file.
  EXPECT_EQ(rig.reports, (std::vector<ProgressReport>{{4 * kMiB, 10 * kMiB, "a.bin", 0},
                                                      {8 * kMiB, 10 * kMiB, "a.bin", 0},
                                                      {10 * kMiB, 10 * kMiB, "a.bin", 0},
                                                      {10 * kMiB, 10 * kMiB, "a.bin", 0},
                                                      {10 * kMiB, 10 * kMiB, "verification", 0}}));
  EXPECT_EQ(rig.progress.transferredBytes(), 10 * kMiB);

  // A new run starts from zero.
  rig.reports.clear();
  rig.progress.initializeProgress(5 * kMiB);
  rig.progress.updateProgress(kMiB, "b.bin");
  EXPECT_EQ(rig.reports, (std::vector<ProgressReport>{{kMiB, 5 * kMiB, "b.bin", 0}}));
}

TEST(UploadProgressTest, WithoutATotalEveryReadIsReportedAndNothingCompletes) {
  ProgressRig rig;
  rig.progress.initializeProgress(0);
  rig.progress.updateProgress(6 * kMiB, "a.bin");
  // Zero and negative reads leave no report and no trace in the sum: the next file's report is 6 +
  // 6 = 12 MiB.
  rig.progress.updateProgress(0, "a.bin");
  rig.progress.updateProgress(-3, "a.bin");
  rig.progress.updateProgress(6 * kMiB, "b.bin");
  EXPECT_EQ(rig.reports,
            (std::vector<ProgressReport>{{6 * kMiB, 0, "a.bin", 0}, {12 * kMiB, 0, "b.bin", 0}}));
}

TEST(UploadProgressTest, CountsAreKeptWithoutACallback) {
  UploadProgress progress(nullptr);
  progress.initializeProgress(3 * kMiB);
  progress.updateProgress(2 * kMiB, "a.bin");
  progress.updateProgress(2 * kMiB, "a.bin");
  // 2 + 2 MiB is still capped at the 3 MiB total when nobody listens.
  EXPECT_EQ(progress.transferredBytes(), 3 * kMiB);
}

TEST(UploadProgressTest, SpeedStartsAfterOneSecondAndOneMiBThenMovesATenthAtMostEveryHalfSecond) {
  ProgressRig rig;
  const auto start = rig.now;
  rig.progress.initializeProgress(100 * kMiB);
  rig.now = start + 900ms;
  rig.progress.updateProgress(2 * kMiB, "a.bin");  // before 1 s
  rig.now = start + 1500ms;
  rig.progress.updateProgress(kMiB / 2, "a.bin");  // the average so far
  const double average = 2.5 * kMiB / 1.5;
  rig.now = start + 1800ms;
  rig.progress.updateProgress(kMiB, "a.bin");  // 0.3 s after the last update
  rig.now = start + 2500ms;
  // One second and 1 + 1 MiB after the last speed update, so the new rate of 2 MiB/s gets weight
  // 0.1 and the old average 0.9: 0.2 + 1.5 = 1.7 MiB/s.
  rig.progress.updateProgress(kMiB, "a.bin");  // 2 MiB in the last second
  ASSERT_EQ(rig.reports.size(), 4u);
  EXPECT_EQ(rig.reports[0].speed, 0);
  EXPECT_DOUBLE_EQ(rig.reports[1].speed, average);
  EXPECT_DOUBLE_EQ(rig.reports[2].speed, average);
  EXPECT_DOUBLE_EQ(rig.reports[3].speed, 0.1 * 2 * kMiB + 0.9 * average);
}

TEST(UploadProgressTest, NoSpeedUntilMoreThanOneMiB) {
  ProgressRig rig;
  const auto start = rig.now;
  rig.progress.initializeProgress(100 * kMiB);
  rig.now = start + 5s;
  // Five seconds are enough, but exactly 1 MiB is not more than 1 MiB; the single byte that
  // follows starts the speed, averaged over all 6 s.
  rig.progress.updateProgress(kMiB, "a.bin");
  rig.now = start + 6s;
  rig.progress.updateProgress(1, "a.bin");
  ASSERT_EQ(rig.reports.size(), 2u);
  EXPECT_EQ(rig.reports[0].speed, 0);
  EXPECT_DOUBLE_EQ(rig.reports[1].speed, (kMiB + 1) / 6.0);
}

TEST(UploadHeartbeatTest, RepeatsTheCountsAtMostEveryTenSeconds) {
  ProgressRig rig;
  rig.progress.initializeProgress(10 * kMiB);
  rig.progress.updateProgress(3 * kMiB, "a.bin");
  rig.reports.clear();
  const auto first = rig.now;
  std::vector<std::size_t> reportsAfter;
  // The first beat is sent although a read was reported at the same instant, so reads do not delay
  // it. The beat at 20 s comes 9,999 ms after the one at 10,001 ms and is held back.
  for (const auto at : {0ms, 5'000ms, 10'000ms, 10'001ms, 20'000ms}) {
    rig.now = first + at;
    rig.progress.heartbeat();
    reportsAfter.push_back(rig.reports.size());
  }
  // At 10 s nothing is sent: not more than 10 s since the last report.
  EXPECT_EQ(reportsAfter, (std::vector<std::size_t>{1, 1, 1, 2, 2}));
  const ProgressReport beat{3 * kMiB, 10 * kMiB, "uploading...", 0};
  EXPECT_EQ(rig.reports, (std::vector<ProgressReport>{beat, beat}));
}

}  // namespace
}  // namespace s3
