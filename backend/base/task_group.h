#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"

namespace base {

// The background tasks of one owner (a poll, a delayed check), each on a thread of its own, that
// must not outlive the owner.
//
// Guarantees:
// - Every task gets the group's token: a child of the parent given at construction, cancelled by
//   Stop() (and by the parent). Tasks are expected to watch it and return promptly once it ends.
// - Stop() cancels that token and returns only when every task has returned and its thread has
//   ended, so the owner may be destroyed right after. The destructor stops the group.
// - After Stop() has begun, Go() refuses new tasks and runs nothing.
// - Threads of tasks that returned are joined on the next Go() or Stop(), so a long-lived group
//   keeps no more threads than it has tasks running.
//
// Thread-safe. Stop() must not be called from one of the group's own tasks (it would wait for
// itself); a task may call Go().
class TaskGroup {
 public:
  using Task = std::function<void(const Context&)>;

  explicit TaskGroup(const Context& parent = Context());
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on a new thread with the group's token. False (and `task` not run) once the
  // group is stopping.
  bool Go(Task task);

  // Cancels the group's token and waits for every task. Idempotent; concurrent callers all wait.
  void Stop();

 private:
  // Takes the threads of tasks that have returned; the caller joins them without the lock.
  std::vector<std::thread> takeFinished();

  const Context ctx_;
  std::mutex stop_mu_;  // held for the whole of Stop(), so that every caller waits
  std::mutex mu_;       // guards the members below
  bool stopped_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::uint64_t> finished_;  // tasks that returned; their threads are still in threads_
};

}  // namespace base
