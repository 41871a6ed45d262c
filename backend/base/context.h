#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace base {

namespace detail {
struct ContextState;
}

// A cancellation token that long operations take and watch.
//
// A Context is a cheap, copyable handle; all copies see the same state. It is done once it is
// cancelled, once its deadline passes, or once its parent is done; it never becomes undone.
// Err() then says why: kCanceled ("context canceled") or kDeadlineExceeded ("context deadline
// exceeded"). Every member is safe to call from any thread.
//
// Blocked work (an HTTP transfer, a back-off wait) registers an OnCancel callback so that it
// ends promptly rather than at its next poll.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root: never done. A default-constructed Context is the root too.
  Context();
  static Context Background() { return Context(); }

  // A child that is done when `parent` is done or when Cancel() is called on the child.
  static Context WithCancel(const Context& parent);
  // A child that is also done when `deadline` passes (the earlier of its and the parent's).
  static Context WithDeadline(const Context& parent, Clock::time_point deadline);
  static Context WithTimeout(const Context& parent, Clock::duration timeout);

  // Cancels this context and, through them, all of its children. Idempotent; the first cause
  // wins. Cancelling the root is a no-op.
  void Cancel() const;

  bool Done() const;
  // nullopt while not done.
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done. Wait() returns when done; WaitFor returns true when done within `timeout`
  // (a back-off sleep that a cancel cuts short).
  void Wait() const;
  bool WaitFor(Clock::duration timeout) const;

  // Sleeps for `d` unless the context ends first, in which case it returns the context's error.
  Status Sleep(Clock::duration d) const;

  // Runs `fn` once when the context becomes done: on the cancelling thread, or at once on the
  // calling thread when it is done already. Destroying (or Reset()ting) the registration
  // unregisters `fn`; if `fn` is running on another thread at that moment, the destructor waits
  // for it to return, so whatever `fn` touches may be freed right after.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Reset(); }
    void Reset();

   private:
    friend class Context;
    Registration(std::weak_ptr<detail::ContextState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    std::weak_ptr<detail::ContextState> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;  // null for the root
};

}  // namespace base
