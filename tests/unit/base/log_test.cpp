#include "base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base {
namespace {

using ::testing::ElementsAre;

TEST(LogCaptureTest, OverlappingCapturesEachRecordTheLinesOfTheirOwnLife) {
  LogCapture outer;
  Log("first {}", 1);
  {
    LogCapture inner;
    Log("second\n");  // one line end is the line's own
    EXPECT_THAT(inner.Lines(), ElementsAre("second"));
  }
  Log("third");
  EXPECT_THAT(outer.Lines(), ElementsAre("first 1", "second", "third"));
}

}  // namespace
}  // namespace base
