/*
 * Checks two rules of the download code on plain values: how chosen project paths become storage
 * URLs, and which errors count as a cancellation instead of a failure.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "cloud/manager.h"

namespace cloud {
namespace {

// "/" and "" both mean the project's root, a leading slash is dropped and a trailing one stays as
// the mark of a folder. Order and repeats are kept, hence the root URL twice.
TEST(DownloadRulesTest, ZipPathsBecomeFileAndFolderURLs) {
  api::Project project;
  project.S3Bucket = "bucket";
  project.ProjectName = "Alpha Test";
  const PathManager paths;
  EXPECT_EQ(
      buildZipSourceURLs(paths, project, {"/", "", "docs/", "/docs/a.txt", "a.txt"}),
      (std::vector<std::string>{
          "s3://bucket/projects/alpha_test/", "s3://bucket/projects/alpha_test/",
          "s3://bucket/projects/alpha_test/docs/", "s3://bucket/projects/alpha_test/docs/a.txt",
          "s3://bucket/projects/alpha_test/a.txt"}));
}

TEST(DownloadRulesTest, CancellationIsATokenOrATextThatSaysSo) {
  EXPECT_FALSE(isContextCancellationError(nullptr));
  const base::Error cancelled("context canceled", base::ErrorKind::kCanceled);
  EXPECT_TRUE(isContextCancellationError(&cancelled));
  const base::Error wrapped = base::Wrap("download failed", cancelled);
  EXPECT_TRUE(isContextCancellationError(&wrapped));
  // No kind is given here, so the message alone has to mark the error as a cancel.
  const base::Error byText("RequestCanceled: request context canceled");
  EXPECT_TRUE(isContextCancellationError(&byText));
  // A time-out, such as a folder's 6 hours running out, is an error.
  const base::Error timedOut("context deadline exceeded", base::ErrorKind::kDeadlineExceeded);
  EXPECT_FALSE(isContextCancellationError(&timedOut));
  const base::Error other("NoSuchKey");
  EXPECT_FALSE(isContextCancellationError(&other));
}

}  // namespace
}  // namespace cloud
