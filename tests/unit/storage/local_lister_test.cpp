/*
 * Runs ListLocal and StatLocal against real folders, links, pipes and permissions in a temporary
 * directory. A listing is a flat, depth-first sequence of LocalEntry values, where a problem with
 * one path is an error inside its entry and the walk goes on; cancellation is what makes a whole
 * listing fail here. The helpers turn entries into short strings, so that a test compares content
 * and order in one step.
 */
#include "storage/local_lister.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/read_override.h"
#include "support/scoped_env.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

// An entry as the tests compare it: the path below the root, then what was found.
std::string describe(const LocalEntry& entry, const std::string& root) {
  // The extra 1 skips the slash after the root, so root must come without a trailing slash. An
  // entry for the root itself would make substr throw, which is why the test with a file as root
  // compares paths directly.
  std::string text = entry.path.substr(root.size() + 1);
  if (entry.error)
    return text + " error: " + entry.error->message();
  return text + (entry.stat.is_dir ? " dir" : " " + std::to_string(entry.stat.size));
}

// Uses EXPECT_TRUE because a fatal assertion cannot return from a function that has a result.
// After a failed listing value_or supplies an empty list, and the caller's comparison fails as
// well.
std::vector<std::string> listed(const std::string& root) {
  auto entries = ListLocal(base::Context(), root);
  EXPECT_TRUE(entries) << entries.error().message();
  std::vector<std::string> out;
  for (const LocalEntry& entry : entries.value_or(std::vector<LocalEntry>{}))
    out.push_back(describe(entry, root));
  return out;
}

TEST(LocalListerTest, ListsEveryDepthFollowingLinksOnceAndStopsAtACycle) {
  // The linked folder lies beside the root, not in it, so its file can turn up only through a
  // link.
  support::TempDir dir;
  const std::string root = dir.path() + "/root";
  dir.WriteFile("root/a.txt", "abc");
  dir.WriteFile("root/b/c.txt", "12345");
  dir.WriteFile("root/b/d/e.txt", "");
  dir.WriteFile("outside/f.txt", "ffff");
  fs::create_directory_symlink(dir.path() + "/outside", root + "/linked");
  fs::create_directory_symlink(dir.path() + "/outside", root + "/linked2");  // entered once
  fs::create_directory_symlink(root + "/b/d", root + "/d-again");  // a folder listed before
  fs::create_directory_symlink(root, root + "/b/d/up");            // back to the root: a cycle
  fs::create_symlink(root + "/nowhere", root + "/dangling");
  fs::create_symlink(root + "/a.txt", root + "/b/same.txt");

  // Names come in sorted order, with a folder's content right after the folder. That order decides
  // which path gets the content: linked comes before linked2 and shows f.txt, while linked2 and
  // d-again are still listed as folders but not entered. The cycle and the dangling link are
  // errors in their places, and the entries after them still follow.
  EXPECT_EQ(listed(root),
            (std::vector<std::string>{
                "a.txt 3",
                "b dir",
                "b/c.txt 5",
                "b/d dir",
                "b/d/e.txt 0",
                "b/d/up error: open " + root +
                    "/b/d/up: too many levels of "
                    "symbolic links",
                "b/same.txt 3",
                "d-again dir",
                "dangling error: stat " + root + "/dangling: no such file or directory",
                "linked dir",
                "linked/f.txt 4",
                "linked2 dir",
            }));
}

TEST(LocalListerTest, AFolderThatCannotBeReadIsAnEntryError) {
  support::TempDir dir;
  const std::string root = dir.path() + "/root";
  dir.WriteFile("root/a/x.txt", "x");
  dir.WriteFile("root/locked/secret.txt", "s");
  dir.WriteFile("root/z.txt", "zz");
  // Mode 0 takes away the right to open the folder, but its parent can still be read, so the name
  // locked is found and the failure comes on opening it.
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  std::vector<std::string> entries;
  // A privileged user can read a folder whatever its mode, so the listing has to run without that
  // power for the error to appear.
  support::WithoutReadOverride([&] { entries = listed(root); });
  ::chmod((root + "/locked").c_str(), 0755);

  // The unreadable folder gives one entry, the error, with no "locked dir" beside it. The walk
  // then carries on to z.txt.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "a dir",
                         "a/x.txt 1",
                         "locked error: open " + root + "/locked: permission denied",
                         "z.txt 2",
                     }));
}

// What a reader needs before it opens anything: which entries are regular files, and which errors
// stand for a link with nothing behind it rather than a folder that is there but cannot be read.
TEST(LocalListerTest, EntriesTellRegularFilesAndLinksThatLeadNowhere) {
  support::TempDir dir;
  const std::string root = dir.path() + "/root";
  dir.WriteFile("root/a.txt", "abc");
  dir.WriteFile("root/locked/x.txt", "x");
  fs::create_symlink(root + "/a.txt", root + "/file-link");
  fs::create_symlink(root + "/nowhere", root + "/dangling");
  // A link back to the root exists and has a target, yet the expected result counts it as leading
  // nowhere, like the dangling one: following it would add nothing to the listing.
  fs::create_directory_symlink(root, root + "/up");
  fs::create_symlink("/dev/null", root + "/device");
  // Opening a pipe for reading normally blocks until a writer comes. There is none here, so the
  // listing must classify the pipe without such an open.
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  std::vector<std::string> entries;
  support::WithoutReadOverride([&] {
    auto listed = ListLocal(base::Context(), root);
    // Inside a lambda a failed ASSERT leaves just the lambda. The test then goes on, restores the
    // folder's mode and fails on the empty entries.
    ASSERT_TRUE(listed);
    for (const LocalEntry& entry : *listed) {
      entries.push_back(entry.path.substr(root.size() + 1) + (entry.regular ? " regular" : "") +
                        (entry.error ? " error" : "") + (entry.leads_nowhere ? " nowhere" : ""));
    }
  });
  ::chmod((root + "/locked").c_str(), 0755);
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "a.txt regular",
                         "dangling error nowhere",
                         "device",
                         "file-link regular",
                         "locked error",
                         "pipe",
                         "up error nowhere",
                     }));
}

TEST(LocalListerTest, ARootThatIsAFileOrMissing) {
  support::TempDir dir;
  const std::string file = dir.WriteFile("one.bin", "12345678");
  auto one = ListLocal(base::Context(), file);
  ASSERT_TRUE(one);
  // A file as root is a listing of one, and its path is the root exactly as given.
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].path, file);
  EXPECT_EQ((*one)[0].stat.size, 8u);
  EXPECT_FALSE((*one)[0].error);

  auto missing = ListLocal(base::Context(), dir.path() + "/missing");
  // Even a missing root is no failure of the call: the listing succeeds with a single entry that
  // carries the error. Callers have to look at the entries, not just at the result.
  ASSERT_TRUE(missing);
  ASSERT_EQ(missing->size(), 1u);
  ASSERT_TRUE((*missing)[0].error);
  EXPECT_EQ((*missing)[0].error->message(),
            "stat " + dir.path() + "/missing: no such file or directory");
  EXPECT_TRUE(base::Is(*(*missing)[0].error, base::ErrorKind::kNotFound));

  auto empty = ListLocal(base::Context(), dir.path() + "/");
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0].path, dir.path() + "/one.bin");  // no doubled slash
}

TEST(LocalListerTest, ACancelledListingFails) {
  support::TempDir dir;
  dir.WriteFile("a/b.txt", "b");
  const base::Context ctx = base::Context::WithCancel(base::Context());
  // Cancelled before the call, so the outcome doesn't depend on how fast the walk runs.
  ctx.Cancel();
  auto entries = ListLocal(ctx, dir.path());
  ASSERT_FALSE(entries);
  EXPECT_TRUE(base::Is(entries.error(), base::ErrorKind::kCanceled));
}

TEST(LocalListerTest, StatLocalGivesSizeTimeAndKind) {
  support::TempDir dir;
  const std::string file = dir.WriteFile("f.bin", "hello");
  // The first element is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. 1,700,000,000 seconds is 22:13:20 UTC on 14 November 2023, and 250,000,000 nanoseconds
  // print as .25 because trailing zeros are dropped.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto stat = StatLocal(file);
  ASSERT_TRUE(stat) << stat.error().message();
  EXPECT_EQ(stat->size, 5u);
  EXPECT_FALSE(stat->is_dir);
  EXPECT_EQ(stat->mod_time.FormatRFC3339Nano(), "2023-11-14T22:13:20.25Z");

  auto folder = StatLocal(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_dir);
  // A folder's size is reported as 0, whatever size the file system gives the directory itself.
  EXPECT_EQ(folder->size, 0u);

  auto missing = StatLocal(dir.path() + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "stat " + dir.path() + "/nope: no such file or directory");
}

}  // namespace
}  // namespace storage
