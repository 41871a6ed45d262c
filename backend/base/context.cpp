#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace base {
namespace detail {

struct ContextState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;  // set once, before `done` is observed true
  std::optional<Context::Clock::time_point> deadline;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // The callback being run by the cancelling thread, so that unregistering it can wait.
  std::uint64_t running_id = 0;
  std::thread::id running_thread;
  // Our callback on the parent, removed once we are done so long-lived parents do not collect
  // registrations of children that are long gone.
  Context::Registration parent_registration;
  // Our entry in the deadline timer, if any. Guarded by `mu`.
  std::optional<std::pair<Context::Clock::time_point, std::uint64_t>> timer_key;

  ~ContextState();
  void cancel(const Error& why);
};

}  // namespace detail

namespace {

using detail::ContextState;
using TimerKey = std::pair<Context::Clock::time_point, std::uint64_t>;

Error canceledError() {
  return Error("context canceled", ErrorKind::kCanceled);
}
Error deadlineError() {
  return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded);
}

// One thread for all deadlines. Deliberately never destroyed: contexts may outlive static
// destruction, and a thread parked on a condition variable costs nothing at exit.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  TimerKey Add(Context::Clock::time_point at, std::weak_ptr<ContextState> state) {
    std::lock_guard lock(mu_);
    TimerKey key{at, next_id_++};
    entries_.emplace(key, std::move(state));
    if (entries_.begin()->first == key)
      cv_.notify_one();
    return key;
  }

  // Whoever comes first, the firing or the removal, erases the entry; the other finds nothing.
  void Remove(const TimerKey& key) {
    std::lock_guard lock(mu_);
    entries_.erase(key);
  }

 private:
  DeadlineTimer() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = entries_.begin();
      // A copy: the entry may be erased while we wait.
      const Context::Clock::time_point due = first->first.first;
      if (Context::Clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      std::shared_ptr<ContextState> state = first->second.lock();
      entries_.erase(first);
      if (!state)
        continue;
      lock.unlock();
      state->cancel(deadlineError());
      state.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t next_id_ = 1;
  std::map<TimerKey, std::weak_ptr<ContextState>> entries_;
};

}  // namespace

namespace detail {

ContextState::~ContextState() {
  if (timer_key)
    DeadlineTimer::Get().Remove(*timer_key);
}

void ContextState::cancel(const Error& why) {
  std::unique_lock lock(mu);
  if (done)
    return;
  err = why;
  done = true;
  running_thread = std::this_thread::get_id();
  auto key = std::exchange(timer_key, std::nullopt);
  cv.notify_all();
  // Run the callbacks one at a time, outside the lock, so that a registration being reset on
  // another thread either removes its callback before it runs or waits for it to finish.
  while (!callbacks.empty()) {
    auto node = callbacks.extract(callbacks.begin());
    running_id = node.key();
    lock.unlock();
    node.mapped()();
    lock.lock();
    cv.notify_all();
  }
  running_id = 0;
  lock.unlock();
  cv.notify_all();
  if (key)
    DeadlineTimer::Get().Remove(*key);
  parent_registration.Reset();
}

}  // namespace detail

Context::Context() = default;

Context Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<ContextState>();
  if (parent.state_) {
    state->deadline = parent.Deadline();
    std::weak_ptr<ContextState> weak = state;
    // The parent's error is final before its callbacks run, and the parent outlives them.
    ContextState* from = parent.state_.get();
    auto registration = parent.OnCancel([weak, from] {
      if (auto child = weak.lock())
        child->cancel(*from->err);
    });
    std::lock_guard lock(state->mu);
    if (!state->done)
      state->parent_registration = std::move(registration);
  }
  return Context(std::move(state));
}

Context Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  Context child = WithCancel(parent);
  auto& state = *child.state_;
  {
    std::lock_guard lock(state.mu);
    if (state.done || (state.deadline && *state.deadline <= deadline))
      return child;
    state.deadline = deadline;
  }
  if (Clock::now() >= deadline) {
    state.cancel(deadlineError());
    return child;
  }
  const TimerKey key = DeadlineTimer::Get().Add(deadline, child.state_);
  std::unique_lock lock(state.mu);
  if (state.done) {
    // Cancelled while we were adding the entry; it is ours to remove.
    lock.unlock();
    DeadlineTimer::Get().Remove(key);
  } else {
    state.timer_key = key;
  }
  return child;
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

void Context::Cancel() const {
  if (state_)
    state_->cancel(canceledError());
}

bool Context::Done() const {
  if (!state_)
    return false;
  std::optional<Clock::time_point> deadline;
  {
    std::lock_guard lock(state_->mu);
    if (state_->done)
      return true;
    deadline = state_->deadline;
  }
  // The timer thread may lag behind the clock; a passed deadline is done all the same.
  if (deadline && Clock::now() >= *deadline) {
    state_->cancel(deadlineError());
    return true;
  }
  return false;
}

std::optional<Error> Context::Err() const {
  if (!Done())
    return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_)
    return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

void Context::Wait() const {
  if (!state_) {
    // The root never ends; waiting on it is waiting forever.
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    cv.wait(lock, [] { return false; });
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

bool Context::WaitFor(Clock::duration timeout) const {
  if (!state_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  const auto until = Clock::now() + timeout;
  {
    std::unique_lock lock(state_->mu);
    if (state_->cv.wait_until(lock, until, [&] { return state_->done; }))
      return true;
  }
  return Done();
}

Status Context::Sleep(Clock::duration d) const {
  if (WaitFor(d))
    return std::unexpected(*Err());
  return {};
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  if (!state_)
    return {};
  Done();  // fire a passed deadline first, so the callback is not missed
  std::unique_lock lock(state_->mu);
  if (state_->done) {
    lock.unlock();
    fn();
    return {};
  }
  const std::uint64_t id = state_->next_id++;
  state_->callbacks.emplace(id, std::move(fn));
  return Registration(state_, id);
}

Context::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Context::Registration::Reset() {
  auto state = state_.lock();
  state_.reset();
  const std::uint64_t id = std::exchange(id_, 0);
  if (!state || id == 0)
    return;
  std::unique_lock lock(state->mu);
  if (state->callbacks.erase(id) > 0)
    return;
  // Already run, or running now. Wait unless it is this very thread that runs it (a callback
  // that drops its own registration).
  state->cv.wait(lock, [&] {
    return state->running_id != id || state->running_thread == std::this_thread::get_id();
  });
}

}  // namespace base
