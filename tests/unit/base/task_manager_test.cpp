/*
 * Exercises a manager that runs submitted tasks on a limited number of places, and the waiters
 * that track the tasks of one run and collect their errors. A test submits callables with a
 * Context and a shared RunWaiter, then blocks on the waiter or on the manager before it reads what
 * the tasks recorded. The manager is declared before the locals that tasks capture by reference
 * and so is destroyed after them, which means a test must wait for its tasks before it returns.
 * Latches hold tasks in their places where a test needs the manager to be busy.
 */
#include "base/task_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(TaskManagerTest, NeverRunsMoreTasksThanPlaces) {
  TaskManager manager(3);
  auto waiter = std::make_shared<RunWaiter>();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(manager
                    .Submit(
                        Context(),
                        [&]() -> Status {
                          // The count includes this task, so it tells how many run at this moment.
                          int now = ++running;
                          int seen = most.load();
                          // Raises most to now unless another task has stored a higher value. A
                          // failed exchange reloads seen, so the condition is tested against the
                          // fresh value: with now 3 and seen 1, a task that stores 2 in between
                          // makes the exchange fail, and the next round replaces 2 with 3.
                          while (now > seen && !most.compare_exchange_weak(seen, now)) {
                          }
                          // Keeps the tasks overlapping. Without it each could end before the next
                          // starts, and the peak might never reach 3.
                          std::this_thread::sleep_for(2ms);
                          --running;
                          return {};
                        },
                        waiter)
                    .has_value());
  }
  waiter->Wait();
  // Equality checks both sides: the limit was kept, and all three places were in use at once.
  EXPECT_EQ(most.load(), 3);
  EXPECT_TRUE(waiter->Errors().empty());
}

// Requests below two are raised to two, negative ones included, and larger ones are kept.
TEST(TaskManagerTest, AtLeastTwoPlaces) {
  EXPECT_EQ(TaskManager(1).places(), 2);
  EXPECT_EQ(TaskManager(-5).places(), 2);
  EXPECT_EQ(TaskManager(7).places(), 7);
}

TEST(TaskManagerTest, CollectsErrorsAndThrownFaults) {
  TaskManager manager(2);
  auto waiter = std::make_shared<RunWaiter>();
  ASSERT_TRUE(manager.Submit(
      Context(), [] { return Status(Fail("first failed")); }, waiter));
  ASSERT_TRUE(manager.Submit(
      Context(), []() -> Status { return {}; }, waiter));
  ASSERT_TRUE(manager.Submit(
      Context(), []() -> Status { throw std::runtime_error("boom"); }, waiter));
  waiter->Wait();
  auto errors = waiter->Errors();
  ASSERT_EQ(errors.size(), 2u);
  std::vector<std::string> texts{errors[0].message(), errors[1].message()};
  // With two places the tasks may end in either order, so the texts are sorted before they are
  // compared.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], "first failed");
  EXPECT_EQ(texts[1], "task failed unexpectedly: boom");
}

TEST(TaskManagerTest, ARunWaitsOnlyForItsOwnTasks) {
  TaskManager manager(4);
  std::latch release(1);
  auto slow_run = std::make_shared<RunWaiter>();
  auto quick_run = std::make_shared<RunWaiter>();
  ASSERT_TRUE(manager.Submit(
      Context(),
      [&]() -> Status {
        release.wait();
        return {};
      },
      slow_run));
  std::atomic<int> quick_done{0};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(manager.Submit(
        Context(),
        [&]() -> Status {
          ++quick_done;
          return {};
        },
        quick_run));
  }
  quick_run->Wait();  // returns although the slow run still holds a place
  EXPECT_EQ(quick_done.load(), 5);
  // The Context overload reports success when no task of the run is left.
  EXPECT_TRUE(quick_run->Wait(Context()));

  // A wait with a Context gives up when it ends, and the run's task goes on.
  const Context ctx = Context::WithCancel(Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.Cancel();
  });
  // The slow task is still held by the latch, so only the cancel can end this wait.
  const Status waited = slow_run->Wait(ctx);
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_TRUE(Is(waited.error(), ErrorKind::kCanceled));
  // The latch has to open before the last wait, which would otherwise block for good. That wait
  // also keeps the latch alive until the task is done with it.
  release.count_down();
  slow_run->Wait();
}

// A waiter made with a parent has its tasks waited for there as well, while their errors are kept
// apart.
TEST(TaskManagerTest, AParentWaiterWaitsForTheTasksOfEveryRun) {
  TaskManager manager(4);
  auto parent = std::make_shared<RunWaiter>();
  auto first = std::make_shared<RunWaiter>(parent);
  auto second = std::make_shared<RunWaiter>(parent);
  std::latch release(1);
  std::atomic<int> ended{0};
  for (const auto& run : {first, second}) {
    ASSERT_TRUE(manager.Submit(
        Context(),
        [&]() -> Status {
          release.wait();
          ++ended;
          return Fail("run failed");
        },
        run));
  }
  // A success in the first run adds no error, so that run ends with one error from two tasks.
  ASSERT_TRUE(manager.Submit(
      Context(), []() -> Status { return {}; }, first));

  std::atomic<bool> parent_done{false};
  std::thread waiting([&] {
    parent->Wait();
    parent_done = true;
  });
  // Gives a wrong early return time to show. A slow machine cannot fail the check, because both
  // tasks stay blocked until the latch opens.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(parent_done.load());
  release.count_down();
  waiting.join();
  EXPECT_EQ(ended.load(), 2);
  // Errors stay with their run.
  EXPECT_TRUE(parent->Errors().empty());
  EXPECT_EQ(first->Errors().size(), 1u);
  EXPECT_EQ(second->Errors().size(), 1u);
}

TEST(TaskManagerTest, SubmitWaitsForAPlaceAndGivesUpWhenCancelled) {
  TaskManager manager(2);
  std::latch release(1);
  auto waiter = std::make_shared<RunWaiter>();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(manager.Submit(
        Context(),
        [&]() -> Status {
          release.wait();
          return {};
        },
        waiter));
  }
  // Both places are held by the latch, so the next Submit can only wait until this deadline
  // passes.
  Context ctx = Context::WithTimeout(Context(), 50ms);
  bool ran = false;
  Status status = manager.Submit(
      ctx,
      [&]() -> Status {
        ran = true;
        return {};
      },
      waiter);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(Is(status.error(), ErrorKind::kDeadlineExceeded));

  // A submission that waits gets the place as soon as one is freed.
  std::thread freer([&] {
    std::this_thread::sleep_for(20ms);
    release.count_down();
  });
  EXPECT_TRUE(manager.Submit(
      Context(),
      [&]() -> Status {
        ran = true;
        return {};
      },
      waiter));
  freer.join();
  // The flag ran is not atomic, so it is read only after the manager has finished its tasks.
  manager.WaitAll();
  EXPECT_TRUE(ran);
}

TEST(TaskManagerTest, CloseRunsWhatWasHandedOverAndRefusesMore) {
  TaskManager manager(2);
  auto waiter = std::make_shared<RunWaiter>();
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(manager.Submit(
        Context(),
        [&]() -> Status {
          std::this_thread::sleep_for(1ms);
          ++done;
          return {};
        },
        waiter));
  }
  // No waiter is used here: six tasks share two places, and the count read next is complete only
  // because Close returns after the queued ones have run too.
  manager.Close();
  EXPECT_EQ(done.load(), 6);
  Status late = manager.Submit(
      Context(), []() -> Status { return {}; }, waiter);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "task manager is closed");
}

}  // namespace
}  // namespace base
