#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct TestDetail : ErrorDetail {
  explicit TestDetail(std::string text) : code(std::move(text)) {}
  std::string code;
};

TEST(Error, DetailBelongsToTheErrorThatCarriesIt) {
  const Error inner("SlowDown (status 503)", ErrorKind::kStorageService, 503,
                    std::make_shared<const TestDetail>("SlowDown"));
  const Error outer = Wrap("upload failed", inner);

  ASSERT_NE(inner.detail(), nullptr);
  EXPECT_EQ(dynamic_cast<const TestDetail*>(inner.detail())->code, "SlowDown");
  // The wrapper takes the kind and status for the whole chain, but not the detail: it is not
  // itself the error that carries it.
  EXPECT_EQ(outer.message(), "upload failed: SlowDown (status 503)");
  EXPECT_EQ(outer.kind(), ErrorKind::kStorageService);
  EXPECT_EQ(outer.http_status(), 503);
  EXPECT_EQ(outer.detail(), nullptr);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->detail(), inner.detail());
  EXPECT_TRUE(Is(outer, ErrorKind::kStorageService));
  EXPECT_EQ(Error("plain").detail(), nullptr);
}

}  // namespace
}  // namespace base
