/*
 * Checks the tally of one upload run: files are recorded as complete or failed, possibly from
 * several threads at once, and read back as counts and a percentage.
 */
#include "cloud/s3/upload/upload_session.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace s3 {
namespace {

TEST(UploadSessionTest, ANewRunHasARandomVersion4IDAndNoOutcomes) {
  const UploadSession session(7);
  const UploadSession other(7);
  ASSERT_EQ(session.ID.size(), 36u);
  // In the text form of a UUID, index 14 is the version digit and index 19 starts with the variant
  // bits 10, which leaves 8, 9, a or b.
  EXPECT_EQ(session.ID[14], '4');
  EXPECT_NE(std::string_view("89ab").find(session.ID[19]), std::string_view::npos);
  EXPECT_NE(session.ID, other.ID);
  const auto stats = session.GetStats();
  EXPECT_EQ(stats.completed, 0);
  EXPECT_EQ(stats.failed, 0);
  EXPECT_EQ(stats.total, 7);
  // No file has finished yet; the rate is 0, not the result of 0 ÷ 0.
  EXPECT_EQ(session.GetSuccessRate(), 0);
}

TEST(UploadSessionTest, CountsFromManyThreads) {
  UploadSession session(800);
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 100; ++i) {
        // One file of the 800 fails.
        if (w == 0 && i == 99) {
          session.recordFileFailed();
        } else {
          session.recordFileComplete();
        }
      }
    });
  }
  // All 800 outcomes are in only after every join, so the counts are read afterwards.
  for (auto& worker : workers) {
    worker.join();
  }
  const auto stats = session.GetStats();
  EXPECT_EQ(stats.completed, 799);
  EXPECT_EQ(stats.failed, 1);
  EXPECT_EQ(stats.total, 800);
  EXPECT_DOUBLE_EQ(session.GetSuccessRate(), 99.875);
}

TEST(UploadSessionTest, SuccessRateCountsOnlyFinishedFiles) {
  UploadSession session(10);
  session.recordFileComplete();
  session.recordFileFailed();
  session.recordFileFailed();
  // One success among three finished files; the seven still open do not lower the rate.
  EXPECT_DOUBLE_EQ(session.GetSuccessRate(), 100.0 / 3);
}

}  // namespace
}  // namespace s3
