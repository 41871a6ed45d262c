/*
 * Checks the default checker against the real file system of a temporary directory, its error for
 * a missing path, and the JSON form of DiskSpace.
 */
#include "diskspace/checker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"

namespace diskspace {
namespace {

TEST(DefaultCheckerTest, ReportsTheFileSystemOfAnExistingDirectory) {
  const support::TempDir dir;
  const auto space = DefaultChecker().GetDiskSpace(dir.path());
  ASSERT_TRUE(space.has_value()) << space.error().message();

  // std::filesystem::space computes the capacity on its own from the same counters.
  std::error_code ec;
  const auto expected = std::filesystem::space(dir.path(), ec);
  ASSERT_FALSE(ec) << ec.message();
  // Only the capacity is compared for equality; free space may change between the two calls, so
  // the other figures are held to bounds.
  EXPECT_EQ(space->Total, expected.capacity);
  EXPECT_GT(space->Total, 0U);
  EXPECT_GE(space->Total, space->Available);
  EXPECT_GE(space->Total, space->Used);
  EXPECT_EQ(space->Path, dir.path());
}

TEST(DefaultCheckerTest, MissingPathFailsWithTheOsErrorWrapped) {
  const support::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  const auto space = DefaultChecker().GetDiskSpace(missing);
  ASSERT_FALSE(space.has_value());
  EXPECT_EQ(space.error().message(), "failed to get disk space: no such file or directory");
  // The kind is found on the wrapped error too, so a caller can test for it without walking to the
  // cause.
  EXPECT_TRUE(base::Is(space.error(), base::ErrorKind::kNotFound));
  ASSERT_NE(space.error().cause(), nullptr);
  EXPECT_EQ(space.error().cause()->message(), "no such file or directory");
}

TEST(DiskSpaceTest, JsonHasExactlyTheFourKeys) {
  // The total does not fit in 32 bits, so a narrowed number would show in the JSON.
  const DiskSpace space{.Total = 5'000'000'000'000, .Available = 2, .Used = 3, .Path = "/data"};
  EXPECT_EQ(space.ToJson(),
            nlohmann::json::parse(
                R"({"total": 5000000000000, "available": 2, "used": 3, "path": "/data"})"));
}

}  // namespace
}  // namespace diskspace
