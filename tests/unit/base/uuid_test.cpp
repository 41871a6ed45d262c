/*
 * Checks the text form of generated version 4 UUIDs and that a thousand of them all differ. A
 * small matcher compares an ID with a template, and the test first feeds it bad IDs, so that its
 * later passes carry weight.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace base {
namespace {

// 8-4-4-4-12 lower-case hex digits, version nibble 4, variant bits 10xx (8, 9, a or b).
bool isVersion4(std::string_view id) {
  constexpr std::string_view kForm = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
  if (id.size() != kForm.size())
    return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    // 'x' takes a lower-case hex digit and 'v' a variant digit; the hyphens and the '4' must match
    // themselves.
    const bool ok = kForm[i] == 'x'   ? hex
                    : kForm[i] == 'v' ? std::string_view("89ab").find(c) != std::string_view::npos
                                      : c == kForm[i];
    if (!ok)
      return false;
  }
  return true;
}

TEST(UuidTest, IsALowerCaseVersion4Uuid) {
  EXPECT_FALSE(isVersion4("0123abcd-0123-4abc-cabc-0123456789ab"));  // the check itself can fail
  EXPECT_FALSE(isVersion4("0123ABCD-0123-4abc-8abc-0123456789ab"));
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewUUIDv4();
    ASSERT_TRUE(isVersion4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace base
