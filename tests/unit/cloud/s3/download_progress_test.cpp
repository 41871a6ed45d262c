/*
 * Checks the part-size table, two reporting writers and two progress trackers against exact
 * figures. Where time matters, the tests move the clock by hand, so throttling and speeds do not
 * depend on the machine. A writer passes WriteAt on to a file in memory and updates its count; a
 * separate Report call then decides whether the callback runs. The trackers take byte counts and
 * return the figures to show. Counts build on earlier calls, so the order inside a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/s3/download/download_settings.h"
#include "cloud/s3/download/download_trackers.h"
#include "cloud/s3/download/multipart_progress_writer.h"
#include "cloud/s3/download/progress_writer.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

TEST(DownloadSettingsTest, FollowTheSizeTableAndItsCaps) {
  struct Row {
    std::int64_t size;
    int cpus;
    DownloadSettings want;
  };
  // Part count and processor count both bound the concurrency: 100 MiB in 16 MiB parts gives 7 on
  // 16 processors, 6.25 rounded up, but 2 on 2 processors. A size of 0 still gets 1, and 16 parts
  // of 128 MiB are exactly 2 GiB.
  const Row rows[] = {
      {0, 8, {1, 8 * kMiB}},
      {10 * kMiB, 2, {2, 8 * kMiB}},
      {64 * kMiB - 1, 16, {4, 8 * kMiB}},
      {100 * kMiB, 16, {7, 16 * kMiB}},  // 6.25 parts
      {100 * kMiB, 2, {2, 16 * kMiB}},
      {512 * kMiB, 4, {8, 32 * kMiB}},
      {5 * kGiB, 8, {24, 64 * kMiB}},
      {20 * kGiB, 16, {16, 128 * kMiB}},  // at most 2 GiB in flight
  };
  for (const Row& row : rows) {
    const DownloadSettings got = calculateOptimalDownloadSettings(row.size, row.cpus);
    EXPECT_EQ(got.concurrency, row.want.concurrency) << row.size << " on " << row.cpus;
    EXPECT_EQ(got.partSize, row.want.partSize) << row.size << " on " << row.cpus;
  }
}

// A local file stand-in that keeps what was written and can be told to fail.
class MemoryWriter final : public storage::PositionalWriter {
 public:
  bool fail = false;
  std::string bytes;

  base::Status WriteAt(std::uint64_t offset, std::string_view data) override {
    if (fail)
      return base::Fail("write /x/a.bin: no space left on device");
    // The string must reach the end of the write first, because replace throws when the offset
    // lies past the size. Writing 1 MiB at 8 MiB into an empty file gives 9 MiB, the first 8 of
    // them zero bytes.
    if (bytes.size() < offset + data.size())
      bytes.resize(offset + data.size());
    bytes.replace(offset, data.size(), data);
    return {};
  }
};

struct FileReport {
  std::int64_t downloaded;
  std::int64_t total;
  double speed;
};

// A writer's clock and reports, for either reporting writer.
struct WriterRig {
  std::chrono::steady_clock::time_point now{1h};
  MemoryWriter file;
  std::vector<FileReport> reports;
  // The callback holds a pointer to this rig, so the rig must stay in place and outlive the
  // writer; the tests declare it first.
  FileProgressCallback callback() {
    return [this](std::int64_t d, std::int64_t t, double s) { reports.push_back({d, t, s}); };
  }
  SteadyClock clock() {
    return [this] { return now; };
  }
};

TEST(ProgressWriterAtTest, CountsTheHighestEndAndReportsEvery100ms) {
  WriterRig rig;
  ProgressWriterAt writer(rig.file, 10 * kMiB, rig.callback(), rig.clock());
  const std::string mib(kMiB, 'x');

  rig.now += 50ms;
  ASSERT_TRUE(writer.WriteAt(8 * kMiB, mib));
  writer.Report();
  EXPECT_TRUE(rig.reports.empty());  // within 100 ms of the start
  rig.now += 50ms;
  ASSERT_TRUE(writer.WriteAt(0, mib));  // lower: the mark stays at 9 MiB
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 9 * kMiB);
  ASSERT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.reports[0].downloaded, 9 * kMiB);
  EXPECT_EQ(rig.reports[0].total, 10 * kMiB);
  EXPECT_DOUBLE_EQ(rig.reports[0].speed, 9.0 * kMiB / 0.1);

  // A failed write neither counts nor reports.
  rig.now += 200ms;
  // Enough time has passed for a report, so its absence comes from the failed write, which would
  // have moved the mark to 10 MiB.
  rig.file.fail = true;
  EXPECT_FALSE(writer.WriteAt(9 * kMiB, mib));
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 9 * kMiB);
  EXPECT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.file.bytes.substr(8 * kMiB), mib);
}

TEST(MultipartProgressWriterAtTest, CountsEachPartFromItsStart) {
  WriterRig rig;
  MultipartProgressWriterAt writer(rig.file, 20 * kMiB, rig.callback(), rig.clock());
  // The part size decides which part an offset belongs to: 8 MiB + 4 KiB falls in part 1, and a
  // page written there ends 8 KiB into it.
  writer.SetPartSize(8 * kMiB);
  const std::string page(4 * kKiB, 'y');

  ASSERT_TRUE(writer.WriteAt(8 * kMiB + 4 * kKiB, page));
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 8 * kKiB);  // part 1 at 8 KiB
  ASSERT_TRUE(writer.WriteAt(8 * kMiB, page));
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 8 * kKiB);  // still 8 KiB
  ASSERT_TRUE(writer.WriteAt(0, page));
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 12 * kKiB);
  EXPECT_TRUE(rig.reports.empty());

  rig.now += 100ms;
  ASSERT_TRUE(writer.WriteAt(16 * kMiB, std::string(4 * kMiB, 'z')));
  writer.Report();
  ASSERT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.reports[0].downloaded, 4 * kMiB + 12 * kKiB);
  EXPECT_EQ(rig.reports[0].total, 20 * kMiB);

  rig.file.fail = true;
  rig.now += 1s;
  // Offset 4 MiB lies in part 0, so a counted write would lift that part from 4 KiB to 4 MiB + 4
  // KiB.
  EXPECT_FALSE(writer.WriteAt(4 * kMiB, page));
  writer.Report();
  EXPECT_EQ(writer.GetBytesWritten(), 4 * kMiB + 12 * kKiB);
  EXPECT_EQ(rig.reports.size(), 1u);
}

TEST(SingleFileProgressTrackerTest, SamplesItsOwnSpeedWhenNoneIsGiven) {
  std::chrono::steady_clock::time_point now{1h};
  SingleFileProgressTracker tracker([&] { return now; });

  now += 100ms;
  auto first = tracker.UpdateProgress(1000, 4000, 0);
  EXPECT_DOUBLE_EQ(first.averageSpeed, 10'000);
  EXPECT_DOUBLE_EQ(first.secondsLeft, 0.3);

  now += 10ms;  // too soon for a sample of its own
  auto second = tracker.UpdateProgress(2000, 4000, 0);
  EXPECT_DOUBLE_EQ(second.averageSpeed, 10'000);

  // A given speed is used as it is: mean of 10,000 and 30,000.
  auto third = tracker.UpdateProgress(3000, 4000, 30'000);
  EXPECT_DOUBLE_EQ(third.averageSpeed, 20'000);
  EXPECT_DOUBLE_EQ(third.secondsLeft, 0.05);
  EXPECT_DOUBLE_EQ(tracker.UpdateProgress(4000, 4000, 30'000).secondsLeft, 0);

  // The mean keeps the last 10 samples.
  for (int i = 0; i < 10; ++i)
    tracker.UpdateProgress(4000, 4000, 50'000);
  // The loop's ten samples have already pushed out the 10,000 and both 30,000s; one left over
  // would pull the mean below 50,000.
  EXPECT_DOUBLE_EQ(tracker.UpdateProgress(4000, 4000, 50'000).averageSpeed, 50'000);
}

TEST(FolderProgressTrackerTest, SumsFilesAndForwardsEvery100msOrAtTheEnd) {
  std::chrono::steady_clock::time_point now{1h};
  // With 0 given, the total grows with the files added: 600 + 400 = 1,000.
  FolderProgressTracker tracker(0, [&] { return now; });
  tracker.AddFile("p/a", 600);
  tracker.AddFile("p/b", 400);
  tracker.AddFile("p/a", 999);  // known: nothing changes
  EXPECT_EQ(tracker.TotalSize(), 1000);

  now += 60ms;
  auto totals = tracker.UpdateProgress("p/a", 300);
  EXPECT_EQ(totals.downloaded, 300);
  EXPECT_EQ(totals.total, 1000);
  EXPECT_DOUBLE_EQ(totals.averageSpeed, 300 / 0.06);
  EXPECT_FALSE(totals.forward);  // 60 ms since the start
  now += 40ms;
  totals = tracker.UpdateProgress("p/a", 600);
  EXPECT_EQ(totals.downloaded, 600);
  EXPECT_TRUE(totals.forward);
  now += 1ms;
  EXPECT_FALSE(tracker.UpdateProgress("p/b", 100).forward);
  // The clock stands 1 ms after the last forwarded update, but 600 + 400 reaches the total, and
  // the end is not held back.
  EXPECT_TRUE(tracker.UpdateProgress("p/b", 400).forward);  // the total reached

  // A file nobody added counts as complete at its count, without raising the total.
  totals = tracker.UpdateProgress("p/c", 50);
  EXPECT_EQ(totals.downloaded, 1050);
  EXPECT_EQ(totals.total, 1000);
  EXPECT_TRUE(tracker.HasFile("p/c"));
}

// The files add up to 1,200 against the preset 1,000, so the downloaded count may pass the total,
// and a percentage made from them may pass 100.
TEST(FolderProgressTrackerTest, APresetTotalIsKept) {
  FolderProgressTracker tracker(1000);
  tracker.AddFile("a", 700);
  tracker.AddFile("b", 500);
  tracker.UpdateProgress("a", 700);
  const auto totals = tracker.UpdateProgress("b", 500);
  EXPECT_EQ(totals.total, 1000);
  EXPECT_EQ(totals.downloaded, 1200);
}

}  // namespace
}  // namespace s3
