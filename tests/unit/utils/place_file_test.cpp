/*
 * Checks the last step of a download, where a finished temporary file gets its real name without
 * overwriting anything. MoveNoReplace returns the path it really used, which may be a numbered
 * one, so callers must go by that result and not by the name they asked for. CopyFileNoReplace
 * never numbers: a taken name is an error.
 */
#include "utils/place_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_env.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the tests compare with text that is
// not empty.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PlaceFileTest, MovesIntoTheNameOrTheNextFreeOneAndKeepsWhatIsThere) {
  support::TempDir dir;
  const std::string first = dir.WriteFile(".download_s1_report.pdf", "first");
  auto placed = MoveNoReplace(first, dir.path() + "/report.pdf");
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(*placed, dir.path() + "/report.pdf");
  EXPECT_FALSE(fs::exists(first));

  // A file that is already there (or appeared while the download ran) keeps its content.
  const std::string second = dir.WriteFile(".download_s2_report.pdf", "second");
  placed = MoveNoReplace(second, dir.path() + "/report.pdf");
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(*placed, dir.path() + "/report (1).pdf");
  EXPECT_EQ(contentOf(dir.path() + "/report.pdf"), "first");
  EXPECT_EQ(contentOf(*placed), "second");
  EXPECT_FALSE(fs::exists(second));

  // Nothing to move: the error, and nothing made at the destination.
  placed = MoveNoReplace(dir.path() + "/missing", dir.path() + "/other.pdf");
  EXPECT_FALSE(placed);
  EXPECT_FALSE(fs::exists(dir.path() + "/other.pdf"));
}

TEST(PlaceFileTest, ACopyNeverReplacesAFile) {
  support::TempDir dir;
  const std::string from = dir.WriteFile("a.bin", "new bytes");
  const std::string taken = dir.WriteFile("b.bin", "old bytes");
  const base::Status copied = CopyFileNoReplace(from, taken);
  ASSERT_FALSE(copied);
  // The kind of the error matters as well, as it lets a caller tell a taken name from a failed
  // copy.
  EXPECT_TRUE(base::Is(copied.error(), base::ErrorKind::kAlreadyExists));
  EXPECT_EQ(contentOf(taken), "old bytes");

  ASSERT_TRUE(CopyFileNoReplace(from, dir.path() + "/c.bin"));
  EXPECT_EQ(contentOf(dir.path() + "/c.bin"), "new bytes");
}

// Across file systems a rename cannot be made: the bytes are copied and the source removed.
TEST(PlaceFileTest, MovesAcrossFileSystemsByCopying) {
  support::TempDir dir;
  const fs::path shm = "/dev/shm";
  struct stat here {
  }, there{};
  // The device numbers tell whether the two directories are on different file systems; on the same
  // one a plain rename would work and the copy would go untested.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  // The process ID keeps test runs at the same time apart, since /dev/shm is shared.
  const std::string from = (shm / ("tarnwick-place-" + std::to_string(::getpid()))).string();
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before it is moved.
  std::ofstream(from) << "across";
  // Takes the wanted name, so the copying path has to find a numbered one as well.
  dir.WriteFile("x.txt", "kept");
  const auto placed = MoveNoReplace(from, dir.path() + "/x.txt");
  // Cleans up before the first ASSERT can leave the test. The result also tells whether the move
  // had left the source behind: remove gives false when there was nothing to delete.
  const bool sourceLeft = fs::remove(from);
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_FALSE(sourceLeft);
  EXPECT_EQ(*placed, dir.path() + "/x (1).txt");
  EXPECT_EQ(contentOf(*placed), "across");
  EXPECT_EQ(contentOf(dir.path() + "/x.txt"), "kept");
}

}  // namespace
}  // namespace utils
