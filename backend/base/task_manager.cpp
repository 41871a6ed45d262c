#include "base/task_manager.h"

#include <sys/resource.h>

#include <exception>

namespace base {
namespace {

constexpr rlim_t kWantedOpenFiles = 1024;

void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  if (limit.rlim_cur < kWantedOpenFiles &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kWantedOpenFiles)) {
    limit.rlim_cur = kWantedOpenFiles;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::mutex shared_mu;
TaskManager* shared_manager = nullptr;  // guarded by shared_mu; lives until the process ends

}  // namespace

void RunWaiter::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return pending_ == 0; });
}

Status RunWaiter::Wait(const Context& ctx) {
  // The Context is asked only outside the lock: asking it may run its callbacks, this one's too.
  bool ended = false;  // guarded by mu_
  auto wake = ctx.OnCancel([&] {
    std::lock_guard lock(mu_);
    ended = true;
    cv_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pending_ == 0 || ended; });
    if (pending_ == 0)
      return {};
  }
  return Fail(*ctx.Err());
}

std::vector<Error> RunWaiter::Errors() const {
  std::lock_guard lock(mu_);
  return errors_;
}

void RunWaiter::taskStarted() {
  if (parent_)
    parent_->taskStarted();
  std::lock_guard lock(mu_);
  ++pending_;
}

void RunWaiter::taskEnded(std::optional<Error> err) {
  {
    std::lock_guard lock(mu_);
    if (err)
      errors_.push_back(std::move(*err));
    if (--pending_ == 0)
      cv_.notify_all();
  }
  // The parent learns last, so that whoever waits on it finds this run's count settled too.
  if (parent_)
    parent_->taskEnded(std::nullopt);
}

TaskManager::TaskManager(int places) : places_(places < 2 ? 2 : places) {}

TaskManager::~TaskManager() {
  Close();
}

Status TaskManager::Submit(const Context& ctx, Task task, std::shared_ptr<RunWaiter> waiter) {
  auto wake = ctx.OnCancel([this] {
    std::lock_guard lock(mu_);
    space_cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  space_cv_.wait(lock, [&] { return closed_ || busy_ < places_ || ctx.Done(); });
  if (closed_)
    return Fail("task manager is closed");
  if (auto err = ctx.Err()) {
    // A place this submitter was woken for goes to the next one waiting.
    if (busy_ < places_)
      space_cv_.notify_one();
    return Fail(*err);
  }
  ++busy_;
  waiter->taskStarted();
  queue_.push_back(Item{std::move(task), std::move(waiter)});
  if (idle_workers_ == 0 && static_cast<int>(workers_.size()) < places_) {
    workers_.emplace_back([this] { workerLoop(); });
  }
  work_cv_.notify_one();
  return {};
}

void TaskManager::workerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_workers_;
    work_cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    --idle_workers_;
    if (queue_.empty())
      return;  // closed and drained
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();

    std::optional<Error> err;
    try {
      if (Status status = item.task(); !status)
        err = std::move(status.error());
    } catch (const std::exception& e) {
      err = Error(std::string("task failed unexpectedly: ") + e.what());
    } catch (...) {
      err = Error("task failed unexpectedly");
    }
    item.task = nullptr;  // drop what the task holds before the run learns it ended
    item.waiter->taskEnded(std::move(err));
    item.waiter.reset();

    lock.lock();
    --busy_;
    space_cv_.notify_one();
    if (busy_ == 0)
      idle_cv_.notify_all();
  }
}

void TaskManager::WaitAll() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return busy_ == 0; });
}

void TaskManager::Close() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    workers.swap(workers_);
    work_cv_.notify_all();
    space_cv_.notify_all();
  }
  for (auto& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();  // closed from one of its own tasks: that worker ends by itself
    } else {
      worker.join();
    }
  }
}

void TaskManager::InitShared(int places) {
  std::lock_guard lock(shared_mu);
  if (shared_manager != nullptr)
    return;
  raiseOpenFileLimit();
  shared_manager = new TaskManager(places);
}

TaskManager* TaskManager::Shared() {
  std::lock_guard lock(shared_mu);
  return shared_manager;
}

}  // namespace base
