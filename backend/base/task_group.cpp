#include "base/task_group.h"

#include <utility>

namespace base {

TaskGroup::TaskGroup(const Context& parent) : ctx_(Context::WithCancel(parent)) {}

TaskGroup::~TaskGroup() {
  Stop();
}

bool TaskGroup::Go(Task task) {
  for (auto& done : takeFinished())
    done.join();

  std::lock_guard lock(mu_);
  if (stopped_)
    return false;
  const std::uint64_t id = next_id_++;
  // The new thread records its end under mu_, so it cannot do so before it is in threads_.
  threads_.emplace(id, std::thread([this, id, task = std::move(task)]() mutable {
                     task(ctx_);
                     task =
                         nullptr;  // release what the task holds before the owner learns it ended
                     std::lock_guard ended(mu_);
                     finished_.push_back(id);
                   }));
  return true;
}

void TaskGroup::Stop() {
  std::lock_guard stopping(stop_mu_);
  std::map<std::uint64_t, std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    threads.swap(threads_);
    finished_.clear();
  }
  ctx_.Cancel();
  for (auto& [id, thread] : threads)
    thread.join();
}

std::vector<std::thread> TaskGroup::takeFinished() {
  std::lock_guard lock(mu_);
  std::vector<std::thread> done;
  for (const std::uint64_t id : finished_) {
    if (auto it = threads_.find(id); it != threads_.end()) {
      done.push_back(std::move(it->second));
      threads_.erase(it);
    }
  }
  finished_.clear();
  return done;
}

}  // namespace base
