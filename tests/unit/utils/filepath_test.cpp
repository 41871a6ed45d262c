#include "utils/filepath.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

TEST(BaseNameTest, TakesTheLastElementWithoutTrailingSlashes) {
  for (const auto& [path, want] :
       {std::pair{"/a/b/", "b"}, {"/a/b", "b"}, {"b", "b"}, {"/", "/"}, {"", ""}, {"a//", "a"}}) {
    EXPECT_EQ(BaseName(path), want) << path;
  }
}

class UniqueNameTest : public testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  void touch(const std::string& relative) const { dir_.WriteFile(relative, "x"); }
  void makeDir(const std::string& relative) const { fs::create_directories(path(relative)); }

  support::TempDir dir_;
};

struct NameCase {
  const char* label;
  std::vector<std::string> files;  // created before the call
  std::vector<std::string> dirs;
  std::string input;     // relative to the temp dir
  std::string expected;  // relative to the temp dir; "{pid}" stands for the process ID
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

class UniqueNameTableTest : public UniqueNameTest, public testing::WithParamInterface<NameCase> {};

TEST_P(UniqueNameTableTest, PicksTheFirstFreeName) {
  const NameCase& c = GetParam();
  for (const auto& f : c.files)
    touch(f);
  for (const auto& d : c.dirs)
    makeDir(d);
  const std::string expected =
      fmt::format(fmt::runtime(path(c.expected)), fmt::arg("pid", ::getpid()));
  EXPECT_EQ(GenerateUniqueFilename(path(c.input)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueNameTableTest,
    testing::Values(
        NameCase{"Missing", {}, {}, "new.txt", "new.txt"},
        NameCase{"MissingWithTrailingSeparators", {}, {}, "new.txt/\\/", "new.txt"},
        NameCase{"SkipsTakenNumbers",
                 {"report.pdf", "report (1).pdf"},
                 {},
                 "report.pdf",
                 "report (2).pdf"},
        NameCase{"LastDotStartsTheExtension",
                 {"archive.tar.gz"},
                 {},
                 "archive.tar.gz",
                 "archive.tar (1).gz"},
        NameCase{"LeadingDotOnlyIsAllExtension", {".bashrc"}, {}, ".bashrc", " (1).bashrc"},
        NameCase{"NoExtension", {"README"}, {}, "README", "README (1)"},
        NameCase{
            "DirectoryKeepsItsWholeName", {}, {"photos.2024"}, "photos.2024", "photos.2024 (1)"},
        NameCase{"ExistingDirectoryWithTrailingSlash",
                 {},
                 {"photos.2024"},
                 "photos.2024/",
                 "photos.2024 (1)"},
        NameCase{
            "DirectoryIsCleaned", {"report.pdf"}, {"sub"}, "sub/..//report.pdf", "report (1).pdf"},
        // Neither "a file" nor "no such file": anything but ENOENT counts as taken, so every
        // numbered name under a regular file is taken too.
        NameCase{"UncheckablePathCountsAsTaken",
                 {"plain.txt"},
                 {},
                 "plain.txt/child.txt",
                 "plain.txt/child_{pid}.txt"}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.label); });

TEST_F(UniqueNameTest, DanglingSymlinkCountsAsTaken) {
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("ghost.txt").c_str()), 0);
  EXPECT_EQ(GenerateUniqueFilename(path("ghost.txt")), path("ghost (1).txt"));
}

TEST_F(UniqueNameTest, BareNameStaysRelative) {
  touch("x.txt");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  const std::string unique = GenerateUniqueFilename("x.txt");
  fs::current_path(previous);
  EXPECT_EQ(unique, "x (1).txt");
}

TEST_F(UniqueNameTest, AllNumbersTakenFallsBackToTheProcessId) {
  touch("data.csv");
  for (int n = 1; n <= 999; ++n)
    touch(fmt::format("data ({}).csv", n));
  EXPECT_EQ(GenerateUniqueFilename(path("data.csv")), path(fmt::format("data_{}.csv", ::getpid())));
}

TEST_F(UniqueNameTest, DownloadPathOfAFreeDirectoryNameCreatesNothing) {
  EXPECT_EQ(GenerateUniqueDownloadPath(path("Photos"), true), path("Photos"));
  EXPECT_FALSE(fs::exists(path("Photos")));
}

TEST_F(UniqueNameTest, DownloadPathReservesARenamedDirectory) {
  makeDir("Photos");
  EXPECT_EQ(GenerateUniqueDownloadPath(path("Photos"), true), path("Photos (1)"));
  struct stat info {};
  ASSERT_EQ(::stat(path("Photos (1)").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777 & ~0755U, 0U);
  // The reservation is what keeps a second download from picking the same name.
  EXPECT_EQ(GenerateUniqueDownloadPath(path("Photos"), true), path("Photos (2)"));
}

TEST_F(UniqueNameTest, DownloadPathOfAFileCreatesNothing) {
  touch("report.pdf");
  EXPECT_EQ(GenerateUniqueDownloadPath(path("report.pdf"), false), path("report (1).pdf"));
  EXPECT_FALSE(fs::exists(path("report (1).pdf")));
}

}  // namespace
}  // namespace utils
