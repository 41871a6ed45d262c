/*
 * Moves signal handling out of the handler and onto a normal thread by way of a pipe. The handler
 * finds the pipe's write end in a process-wide atomic, since a handler receives no context of its
 * own. Setup makes the pipe and thread first and installs the handlers last; the destructor
 * restores the handlers before it stops the thread.
 */
#include "shell/close_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace shell {
namespace {

constexpr char kSignal = 's';
constexpr char kStop = 'q';

std::atomic<int> wake_fd{-1};

void onSignal(int) {
  // write may change errno, and the interrupted code may be about to read its own value.
  const int saved = errno;
  const int fd = wake_fd.load();
  if (fd >= 0)
    (void)!::write(fd, &kSignal, 1);
  errno = saved;
}

// Installs onSignal for `signal` unless the program was started with it ignored.
void take(int signal, struct sigaction* previous) {
  ::sigaction(signal, nullptr, previous);
  // `previous` is filled in by now, so the destructor can restore both signals without knowing
  // which were taken.
  if (previous->sa_handler == SIG_IGN)
    return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

base::Result<std::unique_ptr<CloseSignals>> CloseSignals::Watch(std::function<void()> on_signal) {
  int fds[2];
  // The handler must never block: a burst of signals may fill the pipe, and one byte is enough.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return base::Fail(base::Wrap("cannot watch the close signals", base::SystemError(errno)));
  // Only the write end is non-blocking; the watching thread should sleep in read.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return base::Fail(base::Wrap("cannot watch the close signals", base::SystemError(err)));
  }
  return std::unique_ptr<CloseSignals>(new CloseSignals(fds[0], fds[1], std::move(on_signal)));
}

CloseSignals::CloseSignals(int read_fd, int write_fd, std::function<void()> on_signal)
    : read_fd_(read_fd), write_fd_(write_fd) {
  thread_ = std::thread([fd = read_fd_, on_signal = std::move(on_signal)] {
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || c == kStop)
        return;
      on_signal();
    }
  });
  // Published before the handlers are installed, because a signal that found -1 here would be
  // dropped.
  wake_fd = write_fd_;
  take(SIGINT, &previous_int_);
  take(SIGTERM, &previous_term_);
}

CloseSignals::~CloseSignals() {
  ::sigaction(SIGINT, &previous_int_, nullptr);
  ::sigaction(SIGTERM, &previous_term_, nullptr);
  wake_fd = -1;
  // The stop byte queues behind signal bytes already in the pipe, so `on_signal` may still run
  // until the join returns, and what it uses must live that long.
  while (::write(write_fd_, &kStop, 1) != 1)
    std::this_thread::yield();  // full: the watcher is draining it
  thread_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

}  // namespace shell
