/*
 * Counts running jobs in state shared with their detached threads: Start raises the count, a
 * finished job lowers it, and WaitFor sleeps until it reaches zero.
 */
#include "shell/call_threads.h"

#include <system_error>
#include <thread>

namespace shell {

bool CallThreads::Start(std::function<void()> job) {
  {
    // Counted before the thread exists, so a WaitFor right after Start cannot miss the job.
    std::lock_guard lock(state_->mu);
    ++state_->running;
  }
  try {
    // A job must not throw: an exception leaving the thread's function would end the program.
    std::thread([state = state_, job = std::move(job)]() mutable {
      job();
      job = nullptr;  // what it holds goes before the waiter learns it is done
      std::lock_guard lock(state->mu);
      if (--state->running == 0)
        state->idle.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(state_->mu);
    if (--state_->running == 0)
      state_->idle.notify_all();
    return false;
  }
}

bool CallThreads::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->idle.wait_for(lock, timeout, [&] { return state_->running == 0; });
}

}  // namespace shell
