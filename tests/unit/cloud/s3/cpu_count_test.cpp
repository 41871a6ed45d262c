/*
 * Checks that NumCPU follows the calling thread's affinity mask, by pinning the thread to one
 * processor and then restoring the mask.
 */
#include "cloud/s3/shared/cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace s3 {
namespace {

TEST(NumCPUTest, CountsTheProcessorsThisThreadMayRunOn) {
  const int all = NumCPU();
  ASSERT_GE(all, 1);
  EXPECT_LE(all, static_cast<int>(std::thread::hardware_concurrency()));

  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int pinned = NumCPU();
  // Restored before the count is checked, so a wrong count cannot leave the thread pinned for
  // later tests.
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);

  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(NumCPU(), all);
}

}  // namespace
}  // namespace s3
