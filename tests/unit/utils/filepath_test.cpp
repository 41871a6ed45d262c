/*
 * Checks how a download gets a name that is still free. GenerateUniqueFilename returns the wanted
 * path, or adds " (1)", " (2)" and so on before the extension, and falls back to the process ID
 * when the numbers run out. GenerateUniqueDownloadPath builds on the same naming but also creates
 * the directory it picks, so that later or parallel calls see it as taken. The tests work on real
 * files in a TempDir, because what exists on disk decides the result.
 */
#include "utils/filepath.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

TEST(BaseNameTest, TakesTheLastElementWithoutTrailingSlashes) {
  // A path of slashes alone keeps one, and an empty path stays empty. Only the first pair names
  // its type; the others take it over.
  for (const auto& [path, want] :
       {std::pair{"/a/b/", "b"}, {"/a/b", "b"}, {"b", "b"}, {"/", "/"}, {"", ""}, {"a//", "a"}}) {
    EXPECT_EQ(BaseName(path), want) << path;
  }
}

// Each test gets its own empty directory, so names taken in one test cannot influence the
// numbering in another.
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

// GoogleTest finds this by its name and argument type, and prints the label instead of the raw
// bytes of the struct.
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
  // The pattern is known only at run time, hence fmt::runtime. The whole path serves as the format
  // string, so it must hold no braces other than "{pid}".
  const std::string expected =
      fmt::format(fmt::runtime(path(c.expected)), fmt::arg("pid", ::getpid()));
  EXPECT_EQ(GenerateUniqueFilename(path(c.input)), expected);
}

// The last argument makes the label part of the test's name, so labels must be unique and hold
// only letters, digits and underscores. For a file the number goes before the last dot, even when
// that dot is the first character; a directory has no extension, so its number goes at the end.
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

// The link exists but its target does not. A check that followed the link would find nothing and
// hand out a name that is in use.
TEST_F(UniqueNameTest, DanglingSymlinkCountsAsTaken) {
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("ghost.txt").c_str()), 0);
  EXPECT_EQ(GenerateUniqueFilename(path("ghost.txt")), path("ghost (1).txt"));
}

TEST_F(UniqueNameTest, BareNameStaysRelative) {
  touch("x.txt");
  // The current directory belongs to the whole process, so it is put back before the check and
  // does not leak into other tests.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  const std::string unique = GenerateUniqueFilename("x.txt");
  fs::current_path(previous);
  EXPECT_EQ(unique, "x (1).txt");
}

TEST_F(UniqueNameTest, AllNumbersTakenFallsBackToTheProcessId) {
  touch("data.csv");
  // 999 is the last number tried; with one free number less, the result must switch to the process
  // ID.
  for (int n = 1; n <= 999; ++n)
    touch(fmt::format("data ({}).csv", n));
  EXPECT_EQ(GenerateUniqueFilename(path("data.csv")), path(fmt::format("data_{}.csv", ::getpid())));
}

// "日" repeated: three bytes a character.
std::string japanese(int characters) {
  std::string text;
  for (int i = 0; i < characters; ++i)
    text += "日";
  return text;
}

TEST_F(UniqueNameTest, NamesNearTheLimitAreShortenedToFit) {
  // The limit is 255 bytes, not characters. In "ascii", 251 + 4 bytes are already full, so " (1)"
  // costs four letters: 247 + 4 + 4 = 255. In "utf-8", 247 bytes hold 82 characters of three
  // bytes, which makes 246 + 8 = 254. The directory has 251 bytes beside " (1)", room for 83
  // characters, and comes to 253.
  const struct {
    const char* label;
    std::string taken;
    std::string want;
  } cases[] = {
      {"ascii", std::string(251, 'a') + ".txt", std::string(247, 'a') + " (1).txt"},
      // 249 bytes of name: 247 are left beside " (1).bin", cut back to a whole character.
      {"utf-8", japanese(83) + ".bin", japanese(82) + " (1).bin"},
      {"directory", japanese(85), japanese(83) + " (1)"},
      // No room for the numbering beside an extension that long: the name is cut as a whole.
      {"long extension", "." + std::string(254, 'e'), "." + std::string(250, 'e') + " (1)"},
  };
  for (const auto& c : cases) {
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    if (c.label == std::string("directory"))
      makeDir(c.taken);
    else
      touch(c.taken);
    const std::string unique = GenerateUniqueFilename(path(c.taken));
    EXPECT_EQ(unique, path(c.want)) << c.label;
    EXPECT_LE(fs::path(unique).filename().string().size(), 255u) << c.label;
  }
}

TEST_F(UniqueNameTest, DownloadPathReservesEveryDirectoryItPicks) {
  // The free name is taken too, with its missing parents: a second download started before the
  // first one writes anything must not pick the same folder.
  EXPECT_EQ(GenerateUniqueDownloadPath(path("in/Photos"), true), path("in/Photos"));
  // The same request again: the folder made by the call before it now counts as taken.
  EXPECT_EQ(GenerateUniqueDownloadPath(path("in/Photos"), true), path("in/Photos (1)"));
  EXPECT_EQ(GenerateUniqueDownloadPath(path("in/Photos"), true), path("in/Photos (2)"));
  for (const char* name : {"in/Photos", "in/Photos (1)", "in/Photos (2)"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path(name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << name;
    // No permission beyond 0755 may be set. Fewer are fine, since the umask can take some away.
    EXPECT_EQ(info.st_mode & 0777 & ~0755U, 0U) << name;
  }
}

TEST_F(UniqueNameTest, DownloadsStartedTogetherGetFoldersOfTheirOwn) {
  constexpr int kDownloads = 8;
  // Sized up front, so each thread writes to an element of its own and the vector never
  // reallocates under them.
  std::vector<std::string> picked(kDownloads);
  {
    // The threads are joined when this block ends, so `picked` is complete before it is read
    // below.
    std::vector<std::jthread> downloads;
    for (int i = 0; i < kDownloads; ++i)
      downloads.emplace_back(
          [&, i] { picked[i] = GenerateUniqueDownloadPath(path("Photos"), true); });
  }
  // Sorting brings equal names together, which std::unique needs to find them; it returns the end
  // only if there are none.
  std::sort(picked.begin(), picked.end());
  EXPECT_EQ(std::unique(picked.begin(), picked.end()), picked.end())
      << testing::PrintToString(picked);
  for (const std::string& folder : picked)
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
}

// With `false` the path is meant for a file: a free name is returned but, unlike a directory, not
// reserved on disk.
TEST_F(UniqueNameTest, DownloadPathOfAFileCreatesNothing) {
  touch("report.pdf");
  EXPECT_EQ(GenerateUniqueDownloadPath(path("report.pdf"), false), path("report (1).pdf"));
  EXPECT_FALSE(fs::exists(path("report (1).pdf")));
}

}  // namespace
}  // namespace utils
