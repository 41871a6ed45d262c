/*
 * Checks how FileManager counts files and adds up their sizes under a selected path, and the JSON
 * form of the result. The fixture builds real trees in a temporary directory, so the expected
 * totals follow from the sizes it wrote. A failure comes back twice, as an error and as text in
 * the result, and the two are worded differently. The test of an unreadable directory counts in a
 * child process without root rights, because root would read it anyway.
 */
#include "file/select.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/scoped_env.h"

namespace file {
namespace {

class CountFilesTest : public testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  void writeFile(const std::string& relative, std::size_t size) const {
    dir_.WriteFile(relative, std::string(size, 'x'));
  }
  // A failed ASSERT_EQ returns from this helper only, which is why it must return void; the
  // calling test goes on.
  void symlinkTo(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0);
  }
  std::pair<FileCountResult, std::optional<base::Error>> count(const std::string& p) const {
    return FileManager().CountFilesInDirectory(base::Context::Background(), p);
  }

  // tree/: a.txt (10), b.txt (20), sub/c.txt (5), an empty directory, links to a file and to a
  // directory, and a fifo: 3 regular files, 35 bytes.
  void makeTree() const {
    writeFile("tree/a.txt", 10);
    writeFile("tree/b.txt", 20);
    writeFile("tree/sub/c.txt", 5);
    ASSERT_EQ(::mkdir(path("tree/empty").c_str(), 0755), 0);
    symlinkTo(path("tree/a.txt"), "tree/link-file");
    symlinkTo(path("tree/sub"), "tree/link-dir");
    // Opening a fifo to read would block without a writer, so the walk has to judge it by its
    // type.
    ASSERT_EQ(::mkfifo(path("tree/pipe").c_str(), 0644), 0);
  }

  support::TempDir dir_;
};

TEST_F(CountFilesTest, CountsRegularFilesWithoutFollowingLinksInside) {
  makeTree();
  const auto [result, err] = count(path("tree"));
  EXPECT_FALSE(err.has_value());
  // Following the links would give 5 files and 50 bytes: 10 more from link-file and 5 more from
  // link-dir.
  EXPECT_EQ(result.TotalFiles, 3);
  EXPECT_EQ(result.TotalSize, 35);
  EXPECT_EQ(result.Error, "");
}

TEST_F(CountFilesTest, SelectedLinkToADirectoryIsWalked) {
  makeTree();
  // Only the selected path itself is resolved; links within the tree stay uncounted, so the totals
  // match those of the test above.
  symlinkTo(path("tree"), "selected");
  const auto [result, err] = count(path("selected"));
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(result.TotalFiles, 3);
  EXPECT_EQ(result.TotalSize, 35);
}

TEST_F(CountFilesTest, SingleFileCountsAsOne) {
  writeFile("one.bin", 42);
  // The link must count with the 42 bytes of its target, not with the length of the path stored in
  // it.
  symlinkTo(path("one.bin"), "link.bin");
  for (const char* name : {"one.bin", "link.bin"}) {
    SCOPED_TRACE(name);
    const auto [result, err] = count(path(name));
    EXPECT_FALSE(err.has_value());
    EXPECT_EQ(result.TotalFiles, 1);
    EXPECT_EQ(result.TotalSize, 42);
  }
}

TEST_F(CountFilesTest, EmptyPathIsRejected) {
  const auto [result, err] = count("");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "directory path cannot be empty");
  EXPECT_EQ(result.Error, "Directory path cannot be empty");
  EXPECT_EQ(result.TotalFiles, 0);
}

TEST_F(CountFilesTest, MissingPathReportsTheStatFailure) {
  const std::string missing = path("missing");
  const auto [result, err] = count(missing);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "stat " + missing + ": no such file or directory");
  EXPECT_TRUE(base::Is(*err, base::ErrorKind::kNotFound));
  // The result's text puts a prefix before the same message that the error carries.
  EXPECT_EQ(result.Error, "Cannot access path: stat " + missing + ": no such file or directory");
  EXPECT_EQ(result.TotalFiles, 0);
  EXPECT_EQ(result.TotalSize, 0);
}

// Runs as an unprivileged user when the tests run as root, since root reads any directory.
void countAsUnprivileged(const std::string& root) {
  constexpr uid_t kNobody = 65534;
  // The order matters: dropping groups and changing the group id need root, so the user id goes
  // last.
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    std::fputs("cannot drop root privileges", stderr);
    std::exit(1);
  }
  const auto [result, err] = FileManager().CountFilesInDirectory(base::Context(), root);
  std::fprintf(stderr, "%lld files, %lld bytes, error \"%s\"",
               static_cast<long long>(result.TotalFiles), static_cast<long long>(result.TotalSize),
               err ? err->message().c_str() : "");
  // EXPECT_EXIT checks the exit status and matches what was written to stderr, so the child
  // reports its counts there and must exit rather than return.
  std::exit(0);
}

TEST_F(CountFilesTest, UnreadableSubdirectoryIsSkipped) {
  writeFile("a.txt", 10);
  writeFile("locked/hidden.txt", 7);
  writeFile("z.txt", 3);  // after "locked": the walk must go on past it
  // Lets the child list and enter the directory under its other user id.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Mode 0 bars both listing and entering; the mode is put back after the child has ended so that
  // the directory can be cleaned up.
  ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);

  // "fast": the child works on this process's tree, which the fixture then removes.
  GTEST_FLAG_SET(death_test_style, "fast");
  // a.txt with 10 bytes and z.txt with 3 make 2 files and 13 bytes; the 7 of hidden.txt are left
  // out, and skipping them is no error.
  EXPECT_EXIT(countAsUnprivileged(dir_.path()), testing::ExitedWithCode(0),
              "^2 files, 13 bytes, error \"\"$");
  ::chmod(path("locked").c_str(), 0755);
}

TEST(FileCountResultTest, JsonLeavesOutAnEmptyError) {
  EXPECT_EQ((FileCountResult{3, 35, ""}).ToJson(),
            nlohmann::json::parse(R"({"total_files": 3, "total_size": 35})"));
  EXPECT_EQ((FileCountResult{0, 0, "Cannot access path: x"}).ToJson(),
            nlohmann::json::parse(
                R"({"total_files": 0, "total_size": 0, "error": "Cannot access path: x"})"));
}

}  // namespace
}  // namespace file
