#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

// Runs each job on a thread of its own, so that a call that waits on the network holds up no
// other, and tells when none is left running. Thread-safe. The threads hold only the shared
// counter, so they may outlive the object; Wait before destroying what the jobs use.
class CallThreads {
 public:
  // False when no thread could be started; the job has not run then.
  bool Start(std::function<void()> job);
  // True once no job is running; false when `timeout` passed first.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;  // guarded by mu
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace shell
