/*
 * Exercises the way a new executable takes the place of the old one: PendingFile::CreateBeside
 * opens a file in the target's directory, Write appends to it, and Replace renames it over the
 * target. Until Replace succeeds the target keeps its old bytes, and a pending file that is
 * dropped before that disappears. The tests look at the directory's entries as well as the
 * contents, so leftovers are caught.
 */
#include "updater/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/read_file.h"
#include "support/dir_entries.h"
#include "support/read_only_dir.h"
#include "support/scoped_env.h"

namespace updater {
namespace {

TEST(ReplaceTest, RenamesTheNewFileOverTheOldWithItsPermissions) {
  const support::TempDir dir;
  const std::string target = dir.WriteFile("tarnwick", "old build");
  ::chmod(target.c_str(), 0751);
  auto pending = PendingFile::CreateBeside(target);
  ASSERT_TRUE(pending) << pending.error().message();
  // The same directory means the same file system, which a rename needs.
  EXPECT_EQ(std::filesystem::path((*pending)->path()).parent_path(), dir.path());
  ASSERT_TRUE((*pending)->Write(std::string_view("new ")));
  ASSERT_TRUE((*pending)->Write(std::string_view("build")));
  EXPECT_EQ(base::ReadFile(target).value_or("?"),
            "old build");  // nothing changes before the rename

  ASSERT_TRUE((*pending)->Replace(target));
  // Destroying the object after the rename must not remove anything: its file is now the target.
  pending->reset();
  EXPECT_EQ(base::ReadFile(target).value_or("?"), "new build");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask also covers the setuid, setgid and sticky bits. 0751 can only come from the old file,
  // whose mode was set above.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(support::EntryNames(dir.path()), std::vector<std::string>{"tarnwick"});
}

TEST(ReplaceTest, AFileThatIsNotReplacedLeavesNothingBehind) {
  const support::TempDir dir;
  const std::string target = dir.WriteFile("tarnwick", "old build");
  {
    // The inner scope ends the object's life before the directory is listed below.
    auto pending = PendingFile::CreateBeside(target);
    ASSERT_TRUE(pending);
    ASSERT_TRUE((*pending)->Write(std::string_view("half a")));
  }
  // A target that is gone cannot lend its permission bits: nothing is renamed.
  {
    // Creating works although the target is missing, as only its directory is needed; the failure
    // comes later, in Replace.
    auto pending = PendingFile::CreateBeside(dir.path() + "/missing");
    ASSERT_TRUE(pending);
    EXPECT_FALSE((*pending)->Replace(dir.path() + "/missing"));
  }
  EXPECT_EQ(base::ReadFile(target).value_or("?"), "old build");
  EXPECT_EQ(support::EntryNames(dir.path()), std::vector<std::string>{"tarnwick"});
}

TEST(ReplaceTest, ADirectoryThatCannotBeWrittenIsAnError) {
  const support::TempDir dir;
  const std::string target = dir.WriteFile("bin/tarnwick", "old build");
  // Must come after the old build is written, since nothing can be created in bin from here on.
  const support::ReadOnlyDir read_only(dir.path() + "/bin");
  // A process running as root, for one, can write despite the permission bits, and then there is
  // no error to test.
  if (!read_only.Ok())
    GTEST_SKIP() << "cannot make a directory this process cannot write";
  auto pending = PendingFile::CreateBeside(target);
  ASSERT_FALSE(pending);
  EXPECT_TRUE(
      pending.error().message().starts_with("create new executable in " + dir.path() + "/bin: "))
      << pending.error().message();
  EXPECT_EQ(base::ReadFile(target).value_or("?"), "old build");
}

}  // namespace
}  // namespace updater
