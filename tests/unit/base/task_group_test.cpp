#include "base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, StopCancelsTheTasksAndReturnsOnlyAfterTheyEnded) {
  std::atomic<int> ended{0};
  std::latch started(3);
  TaskGroup group;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.Go([&](const Context& ctx) {
      started.count_down();
      ctx.Wait();
      EXPECT_TRUE(Is(*ctx.Err(), ErrorKind::kCanceled));
      std::this_thread::sleep_for(20ms);  // still busy after the cancel
      ++ended;
    }));
  }
  started.wait();
  group.Stop();
  EXPECT_EQ(ended.load(), 3);
}

TEST(TaskGroupTest, RefusesTasksOnceStopped) {
  TaskGroup group;
  group.Stop();
  bool ran = false;
  EXPECT_FALSE(group.Go([&](const Context&) { ran = true; }));
  group.Stop();  // idempotent
  EXPECT_FALSE(ran);
}

TEST(TaskGroupTest, TasksEndWithTheParentAndTheDestructorWaits) {
  const Context parent = Context::WithCancel(Context());
  std::atomic<bool> ended{false};
  std::latch finished(1);
  {
    TaskGroup group(parent);
    ASSERT_TRUE(group.Go([&](const Context& ctx) {
      ctx.Wait();
      finished.count_down();
    }));
    parent.Cancel();
    finished.wait();  // the parent's cancel reached the task without Stop

    // The group itself was not stopped: it still takes tasks, and its destructor waits for them.
    ASSERT_TRUE(group.Go([&](const Context&) {
      std::this_thread::sleep_for(20ms);
      ended = true;
    }));
  }
  EXPECT_TRUE(ended.load());
}

TEST(TaskGroupTest, ManyCallersAndNestedTasksAllRunBeforeStopReturns) {
  std::atomic<int> ran{0};
  std::atomic<int> nested{0};
  TaskGroup group;
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(group.Go([&](const Context&) {
          ++ran;
          // A task may start another; it runs unless the group is stopping by then.
          if (group.Go([&](const Context&) { ++nested; }))
            ++nested;
        }));
      }
    });
  }
  for (auto& caller : callers)
    caller.join();
  group.Stop();
  EXPECT_EQ(ran.load(), 100);
  // Each accepted nested task counted twice: once when accepted, once when it ran.
  EXPECT_EQ(nested.load() % 2, 0);
}

int threadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(TaskGroupTest, ThreadsOfEndedTasksDoNotPileUp) {
  TaskGroup group;
  const int before = threadCount();
  for (int i = 0; i < 200; ++i) {
    std::latch done(1);
    ASSERT_TRUE(group.Go([&](const Context&) { done.count_down(); }));
    done.wait();
  }
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(group.Go([](const Context&) {}));  // joins what has ended
  EXPECT_LE(threadCount(), before + 3);
  group.Stop();
}

}  // namespace
}  // namespace base
