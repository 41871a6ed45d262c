/*
 * Checks that LocalPathUnder joins a key to a folder and refuses keys that could lead elsewhere.
 */
#include "storage/local_path.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(LocalPathUnderTest, KeepsKeysInsideTheFolder) {
  EXPECT_EQ(LocalPathUnder("/d", "x/y.bin").value_or(""), "/d/x/y.bin");
  EXPECT_EQ(LocalPathUnder("/d", "empty").value_or(""), "/d/empty");
  // Keys such as "a/./b" and "a/" would stay inside, yet they are refused with the same message.
  for (const char* refused : {"", "../x", "a/../../x", "/etc/passwd", "a/./b", "a/", "."}) {
    const auto got = LocalPathUnder("/d", refused);
    ASSERT_FALSE(got) << refused;
    EXPECT_EQ(got.error().message(),
              std::string("refusing the key \"") + refused + "\": it leads out of the folder");
  }
}

}  // namespace
}  // namespace storage
