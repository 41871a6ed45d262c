#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/context.h"

namespace s3 {

// A queue of idle objects with a fixed capacity, handed between threads: a push never waits, a
// pop waits until an object comes, a time passes, a Context ends or the queue is closed.
// Thread-safe.
template <class T>
class BoundedQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class PopEnd { kItem, kTimedOut, kCanceled, kClosed };

  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  // False, and `item` left as it was, when the queue is full or closed.
  bool TryPush(T& item) {
    {
      const std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) {
        return false;
      }
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }

  // Takes the oldest object into `out` (kItem), waiting for one until `deadline`, or until `ctx`
  // ends (kCanceled) or the queue is closed (kClosed, also when objects are left in it).
  PopEnd PopUntil(Clock::time_point deadline, const base::Context& ctx, T& out) {
    // Registered before the lock is taken: the callback takes it, and runs at once when `ctx` is
    // done already. It is unregistered after the lock is let go, since unregistering waits for a
    // running callback.
    auto registration = ctx.OnCancel([this] {
      const std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    while (true) {
      if (closed_) {
        return PopEnd::kClosed;
      }
      if (!items_.empty()) {
        out = std::move(items_.front());
        items_.pop_front();
        return PopEnd::kItem;
      }
      if (ctx.Done()) {
        return PopEnd::kCanceled;
      }
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && items_.empty() && !closed_ &&
          !ctx.Done()) {
        return PopEnd::kTimedOut;
      }
    }
  }

  // Refuses further pushes and wakes every waiter.
  void Close() {
    {
      const std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // Takes every object still queued.
  std::vector<T> Drain() {
    const std::lock_guard lock(mu_);
    std::vector<T> all(std::make_move_iterator(items_.begin()),
                       std::make_move_iterator(items_.end()));
    items_.clear();
    return all;
  }

  std::size_t Size() const {
    const std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace s3
