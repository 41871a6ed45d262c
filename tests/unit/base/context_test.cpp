/*
 * Exercises Context as a tree of scopes: a child is built from a parent, and ending the parent by
 * cancel or timeout ends its descendants, while ending a child leaves the parent running. The
 * earlier tests look at state, errors, deadlines and blocking waits. The later ones look at
 * callbacks, where OnCancel hands back a Registration that controls whether the callback may still
 * run. Real threads and short real delays are used, so time limits leave room for a slow machine.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, RootIsNeverDone) {
  Context root;
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(root.Err().has_value());
  EXPECT_FALSE(root.Deadline().has_value());
  // Cancelling a root has no effect, so the WaitFor below has to use up its 1ms and return false.
  root.Cancel();
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(root.WaitFor(1ms));
}

TEST(ContextTest, CancelReachesChildrenButNotParent) {
  Context parent = Context::WithCancel(Context::Background());
  Context child = Context::WithCancel(parent);
  // One hour is far longer than the test runs, so the grandchild can end only through its parent,
  // and its error must be the cancel and not a deadline.
  Context grandchild = Context::WithTimeout(child, 1h);

  child.Cancel();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(child.Done());
  ASSERT_TRUE(grandchild.Done());
  EXPECT_EQ(grandchild.Err()->message(), "context canceled");
  EXPECT_TRUE(Is(*grandchild.Err(), ErrorKind::kCanceled));

  // A child made from a done parent is born done.
  Context late = Context::WithCancel(child);
  EXPECT_TRUE(late.Done());
}

TEST(ContextTest, FirstCauseWins) {
  Context ctx = Context::WithTimeout(Context::Background(), 20ms);
  // Returns once the 20ms timer has fired, which makes the Cancel below the second cause; it must
  // not replace the stored deadline error.
  ctx.Wait();
  ctx.Cancel();
  EXPECT_TRUE(Is(*ctx.Err(), ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
}

TEST(ContextTest, DeadlineExpiresWithoutAnyoneAsking) {
  Context parent = Context::WithTimeout(Context::Background(), 30ms);
  Context child = Context::WithCancel(parent);
  // Atomic because the callback sets it on another thread while this one polls it.
  std::atomic<bool> fired{false};
  auto registration = child.OnCancel([&] { fired = true; });
  // Nobody polls Done(): the timer must cancel the parent and, through it, the child.
  child.Wait();
  // The child was given no timeout of its own, so the deadline read here is inherited from the
  // parent.
  EXPECT_GE(Context::Clock::now(), *child.Deadline());  // not a moment early
  // Callbacks run on the cancelling thread right after the context is marked done.
  for (int i = 0; i < 1000 && !fired; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(fired.load());
  EXPECT_TRUE(Is(*child.Err(), ErrorKind::kDeadlineExceeded));
}

TEST(ContextTest, ChildDeadlineIsTheEarlierOne) {
  Context parent = Context::WithTimeout(Context::Background(), 1h);
  Context shorter = Context::WithTimeout(parent, 1s);
  // Two hours under a one-hour parent is cut to the parent's deadline, exactly equal and not
  // merely close.
  Context longer = Context::WithTimeout(parent, 2h);
  EXPECT_LT(*shorter.Deadline(), *parent.Deadline());
  EXPECT_EQ(*longer.Deadline(), *parent.Deadline());
  // A deadline already one second in the past makes the context done on creation, and the parent
  // stays unaffected.
  Context passed = Context::WithDeadline(parent, Context::Clock::now() - 1s);
  EXPECT_TRUE(passed.Done());
  EXPECT_FALSE(parent.Done());
}

TEST(ContextTest, SleepIsCutShortByCancel) {
  Context ctx = Context::WithCancel(Context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  const auto start = Context::Clock::now();
  Status slept = ctx.Sleep(10s);
  canceller.join();
  ASSERT_FALSE(slept.has_value());
  EXPECT_TRUE(Is(slept.error(), ErrorKind::kCanceled));
  // The cancel comes after about 20ms and the full sleep would take 10s, so a 5s limit tells the
  // two apart even under heavy load.
  EXPECT_LT(Context::Clock::now() - start, 5s);
  EXPECT_TRUE(Context::WithCancel(Context::Background()).Sleep(1ms).has_value());
}

TEST(ContextTest, CallbacksRunExactlyOnceUnderConcurrentCancels) {
  for (int round = 0; round < 50; ++round) {
    Context ctx = Context::WithCancel(Context::Background());
    std::atomic<int> calls{0};
    std::vector<Context::Registration> registrations;
    for (int i = 0; i < 8; ++i)
      registrations.push_back(ctx.OnCancel([&] { ++calls; }));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] { ctx.Cancel(); });
    // Callbacks run inside Cancel, so the count is read only after all four calls have returned.
    // Eight callbacks must give 8, not 4 × 8 = 32.
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(calls.load(), 8);
  }
}

TEST(ContextTest, CallbackOnDoneContextRunsAtOnce) {
  Context ctx = Context::WithCancel(Context::Background());
  ctx.Cancel();
  int calls = 0;
  // The callback runs inside OnCancel on this thread, so a plain int is enough.
  auto registration = ctx.OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(ContextTest, ResetRegistrationNeverRuns) {
  Context ctx = Context::WithCancel(Context::Background());
  int calls = 0;
  auto registration = ctx.OnCancel([&] { ++calls; });
  registration.Reset();
  ctx.Cancel();
  EXPECT_EQ(calls, 0);
}

TEST(ContextTest, ResetWaitsForARunningCallback) {
  Context ctx = Context::WithCancel(Context::Background());
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto registration = ctx.OnCancel([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([&] { ctx.Cancel(); });
  // Reset must come after the callback has started; an earlier Reset would remove it unrun and
  // finished would stay false.
  while (!entered)
    std::this_thread::yield();
  registration.Reset();  // must not return while the callback still runs
  EXPECT_TRUE(finished.load());
  canceller.join();
}

TEST(ContextTest, CallbackMayDropItsOwnRegistration) {
  Context ctx = Context::WithCancel(Context::Background());
  // Declared apart from the assignment so that the callback can capture it by reference; it is
  // filled in before Cancel runs the callback.
  Context::Registration registration;
  registration = ctx.OnCancel([&] { registration.Reset(); });
  ctx.Cancel();  // must not deadlock
  EXPECT_TRUE(ctx.Done());
}

TEST(ContextTest, ManyShortLivedChildrenRaceTheirParent) {
  Context parent = Context::WithCancel(Context::Background());
  std::atomic<int> done_children{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Each child is destroyed at the end of its iteration, so children join and leave the
        // parent while it is being cancelled. How many are born done depends on timing, so that
        // tally is not checked.
        Context child = Context::WithTimeout(parent, 1h);
        if (child.Done())
          ++done_children;
      }
    });
  }
  std::this_thread::sleep_for(1ms);
  parent.Cancel();
  for (auto& t : threads)
    t.join();
  EXPECT_TRUE(Context::WithCancel(parent).Done());
}

}  // namespace
}  // namespace base
