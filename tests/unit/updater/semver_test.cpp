/*
 * Checks that ParseVersion accepts only full semantic versions, with at most one lower-case "v" in
 * front, and that Compare orders the parsed values by semver precedence. TrimV, by contrast, only
 * strips the prefix and does not judge what remains.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(SemverTest, ParsesStrictSemanticVersionsWithOneOptionalV) {
  const std::vector<std::string> good = {"1.2.0",
                                         "v1.2.0",
                                         "0.0.0",
                                         "10.20.30",
                                         "1.3.0-rc.1",
                                         "1.3.0-0.3.7",
                                         "1.0.0-x-y.7+build.5",
                                         "1.0.0+20130313144700"};
  for (const auto& text : good)
    EXPECT_TRUE(ParseVersion(text).has_value()) << text;
  // Numbers may not have leading zeros, in the prerelease part either, and identifiers may not be
  // empty. The last one has 20 digits and is larger than 64 bits can hold, so it must be refused,
  // not wrapped around.
  const std::vector<std::string> bad = {
      "dev",       "",         "1.2",        "1.2.0.0",
      "01.2.0",    "1.02.0",   "vv1.2.0",    "V1.2.0",
      "1.2.0-",    "1.2.0-01", "1.2.0-a..b", "1.2.0+",
      "1.2.0+a_b", " 1.2.0",   "1.2.x",      "99999999999999999999.0.0"};
  for (const auto& text : bad)
    EXPECT_FALSE(ParseVersion(text).has_value()) << text;
  EXPECT_EQ(TrimV("v1.2.0"), "1.2.0");
  EXPECT_EQ(TrimV("vv1"), "v1");
  EXPECT_EQ(TrimV("1.2.0"), "1.2.0");
}

TEST(SemverTest, OrdersByPrecedence) {
  // semver.org's own example, ascending, with numbers that compare differently as text.
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                              "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                              "1.2.0",       "1.10.0",        "2.0.0"};
  // Each pair is compared in both directions and with itself, so the expected result is simply the
  // order of the indexes. For example, beta.2 at index 4 must be less than beta.11 at index 5,
  // though "11" sorts before "2" as text.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto got = Compare(*ParseVersion(ascending[i]), *ParseVersion(ascending[j]));
      EXPECT_EQ(got, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
  // Neither the "v" nor the build part after "+" counts in the order.
  EXPECT_EQ(Compare(*ParseVersion("v1.2.0+a"), *ParseVersion("1.2.0+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace updater
