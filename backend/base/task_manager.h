#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace base {

// Counts the tasks of one run (one upload, one folder download) and collects their errors, so
// that the run can wait for its own tasks while other runs share the same places. A waiter made
// with a parent also counts its tasks there (without their errors): an engine keeps one parent
// for all its runs and waits on it before it goes, since a cancelled run returns while its tasks
// are still ending.
// Thread-safe.
class RunWaiter {
 public:
  explicit RunWaiter(std::shared_ptr<RunWaiter> parent = nullptr) : parent_(std::move(parent)) {}

  // Blocks until every task submitted with this waiter has ended.
  void Wait();
  // The same, unless `ctx` ends first: then its error, while the tasks go on.
  Status Wait(const Context& ctx);
  // Errors of the tasks that ended so far, in the order they ended.
  std::vector<Error> Errors() const;

 private:
  friend class TaskManager;
  void taskStarted();
  void taskEnded(std::optional<Error> err);

  const std::shared_ptr<RunWaiter> parent_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int pending_ = 0;
  std::vector<Error> errors_;
};

// A fixed number of places on which tasks run in parallel, shared by every transfer of the
// process. Submit waits while every place is taken, so a run that hands over thousands of file
// tasks never has more than `places` of them in flight. Worker threads are made on demand, up to
// the number of places, and kept.
//
// Thread-safe. A task that throws is reported to its waiter as an error rather than ending the
// process.
class TaskManager {
 public:
  using Task = std::function<Status()>;

  // At least 2 places, whatever is asked.
  explicit TaskManager(int places);
  // Closes the manager and waits for the tasks that were handed over.
  ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  int places() const { return places_; }

  // Waits for a free place and starts `task` on it; `waiter` counts it until it ends and gets its
  // error. Fails without running the task when `ctx` ends while waiting, or when the manager is
  // closed ("task manager is closed").
  Status Submit(const Context& ctx, Task task, std::shared_ptr<RunWaiter> waiter);

  // Blocks until every task handed over so far has ended.
  void WaitAll();

  // Accepts no more tasks; the ones handed over still run to their end. Returns once they have.
  void Close();

  // The process-wide manager that the transfer engines share. InitShared makes it once (later
  // calls change nothing) and raises the soft limit of open files to 1024 where the hard limit
  // allows, since every place may hold files and connections open. Shared() is null before.
  static void InitShared(int places);
  static TaskManager* Shared();

 private:
  struct Item {
    Task task;
    std::shared_ptr<RunWaiter> waiter;
  };
  void workerLoop();

  const int places_;
  std::mutex mu_;
  // Each wakes only whom its event concerns, so that a task's start or end does not wake every
  // idle worker and waiting submitter (with a hundred places, that cost more processor time than
  // the transfers of small files did).
  std::condition_variable work_cv_;   // work queued, closing: the workers
  std::condition_variable space_cv_;  // a place freed, a submitter's Context ended, closing
  std::condition_variable idle_cv_;   // no task left: WaitAll
  std::deque<Item> queue_;
  int busy_ = 0;  // places taken: queued plus running
  int idle_workers_ = 0;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace base
