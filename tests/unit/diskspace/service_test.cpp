/*
 * Checks how Service turns an available byte count into two answers: whether a requirement fits,
 * and whether the space is inside the safety margin. FixedChecker replaces the file system, so a
 * test sets the available bytes directly and the expected answers follow from arithmetic alone. A
 * checker's error must come out of all three space queries unchanged.
 */
#include "diskspace/service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>

namespace diskspace {
namespace {

// Answers every path with the same space, or the same error.
class FixedChecker final : public DiskSpaceChecker {
 public:
  explicit FixedChecker(base::Result<DiskSpace> answer) : answer_(std::move(answer)) {}
  base::Result<DiskSpace> GetDiskSpace(const std::string& /*path*/) const override {
    return answer_;
  }

 private:
  base::Result<DiskSpace> answer_;
};

Service serviceWithAvailable(std::uint64_t available, double margin = 10.0) {
  // Total stays at 1,000,000 even where a test passes a larger available count; the answers tested
  // here rest on Available and the margin.
  return Service(std::make_shared<FixedChecker>(DiskSpace{
                     .Total = 1'000'000, .Available = available, .Used = 0, .Path = "/dl"}),
                 Config{.DefaultSafetyMarginPercent = margin});
}

// within_margin is true when available lies strictly below the requirement plus its margin, so it
// is also true where the space does not suffice at all.
struct SpaceCase {
  std::uint64_t available;
  std::uint64_t required;
  bool sufficient;
  bool within_margin;
};

// gtest finds this overload by its name and argument type and uses it to print the parameter of a
// failing case.
void PrintTo(const SpaceCase& c, std::ostream* os) {
  *os << fmt::format("{} available, {} required", c.available, c.required);
}

class SpaceTest : public testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceTest, ComparesAvailableSpaceWithTheRequirement) {
  const SpaceCase c = GetParam();
  const Service service = serviceWithAvailable(c.available);
  EXPECT_EQ(service.HasSufficientSpace("/dl", c.required), c.sufficient);
  // With 0 bytes required the line is 0 as well, and 0 is not below 0, so the case {0, 0} counts
  // as outside the margin.
  EXPECT_EQ(service.IsWithinSafetyMargin("/dl", c.required), c.within_margin);
}

// 10% margin on 1,000 bytes puts the line at 1,100.
INSTANTIATE_TEST_SUITE_P(
    Margin10, SpaceTest,
    testing::Values(SpaceCase{999, 1000, false, true}, SpaceCase{1000, 1000, true, true},
                    SpaceCase{1099, 1000, true, true}, SpaceCase{1100, 1000, true, false},
                    SpaceCase{5000, 1000, true, false}, SpaceCase{0, 0, true, false}));

TEST(ServiceTest, MarginProductIsTruncatedNotRounded) {
  // 9 x 1.5 = 13.5 -> 13: exactly 13 available is already outside the margin.
  EXPECT_EQ(serviceWithAvailable(13, 50.0).IsWithinSafetyMargin("/dl", 9), false);
  // 12 is below the truncated line of 13, so one byte less is inside.
  EXPECT_EQ(serviceWithAvailable(12, 50.0).IsWithinSafetyMargin("/dl", 9), true);
}

TEST(ServiceTest, MarginBeyondTheLargestSizeSaturates) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // kMax plus 10% does not fit in 64 bits. The line stops at kMax instead of wrapping to a small
  // number, so kMax - 1 is below it and kMax is not.
  EXPECT_EQ(serviceWithAvailable(kMax - 1).IsWithinSafetyMargin("/dl", kMax), true);
  EXPECT_EQ(serviceWithAvailable(kMax).IsWithinSafetyMargin("/dl", kMax), false);
}

TEST(ServiceTest, PassesSpaceAndMarginThrough) {
  const Service service = serviceWithAvailable(1234, 12.5);
  EXPECT_EQ(service.GetRecommendedSafetyMargin(), 12.5);
  const auto space = service.CheckAvailableSpace("/dl");
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->Available, 1234U);
  EXPECT_EQ(space->Path, "/dl");
}

TEST(ServiceTest, CheckerErrorsPassThroughUnchanged) {
  const base::Error failure =
      base::Wrap("failed to get disk space",
                 base::Error("No such file or directory", base::ErrorKind::kNotFound));
  const Service service(std::make_shared<FixedChecker>(base::Fail(failure)), Config{10.0});

  // Kind and cause are compared as well as the message, since an error rebuilt from its text alone
  // would lose both.
  const auto expectSame = [&](const base::Error& err) {
    EXPECT_EQ(err.message(), failure.message());
    EXPECT_EQ(err.kind(), base::ErrorKind::kNotFound);
    ASSERT_NE(err.cause(), nullptr);
    EXPECT_EQ(err.cause()->message(), "No such file or directory");
  };
  const auto space = service.CheckAvailableSpace("/dl");
  ASSERT_FALSE(space.has_value());
  expectSame(space.error());
  const auto sufficient = service.HasSufficientSpace("/dl", 1);
  ASSERT_FALSE(sufficient.has_value());
  expectSame(sufficient.error());
  const auto within = service.IsWithinSafetyMargin("/dl", 1);
  ASSERT_FALSE(within.has_value());
  expectSame(within.error());
}

}  // namespace
}  // namespace diskspace
