#include "utils/partial_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/scoped_env.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

TEST(PartialFileTest, RemovesItsFileUnlessCommitted) {
  support::TempDir dir;
  const std::string dropped = dir.WriteFile("dropped.part", "half");
  const std::string kept = dir.WriteFile("kept.part", "whole");
  {
    const PartialFile partial(dropped);
    EXPECT_EQ(partial.path(), dropped);
  }
  EXPECT_FALSE(fs::exists(dropped));
  {
    PartialFile partial(kept);
    partial.commit();
  }
  EXPECT_TRUE(fs::exists(kept));
  // A file that was never made (the download failed before it) is nothing to remove.
  { const PartialFile partial(dir.path() + "/never-made"); }
  EXPECT_FALSE(fs::exists(dir.path() + "/never-made"));
}

// Ownership moves with the object: the file stays while its new owner lives, and goes with it.
TEST(PartialFileTest, AMovedOwnerRemovesTheFileOnceWhenItGoes) {
  support::TempDir dir;
  const std::string path = dir.WriteFile("moved.part", "half");
  std::optional<PartialFile> owner;
  {
    PartialFile first(path);
    owner.emplace(std::move(first));
  }
  EXPECT_TRUE(fs::exists(path));
  owner.reset();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace utils
