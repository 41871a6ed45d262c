/*
 * Runs the program with its events and addresses written to the log. One thread waits for signals
 * and turns them into quit requests, another runs the startup hook, and the calling thread takes
 * requests from a single slot until a close goes through.
 */
#include "shell/console_shell.h"

#include <signal.h>

#include <thread>

#include "base/log.h"

namespace shell {

base::Status ConsoleShell::Run(Hooks& hooks, const WindowSettings& settings) {
  // Take the close signals on a thread of our own rather than in an async handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // our own wake-up at the end
  // Has to come before the threads below are created, since a new thread inherits the mask. In a
  // thread that left them unblocked, SIGINT or SIGTERM could take its default action and end the
  // program without the hooks.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
    return base::Fail("cannot block the close signals");
  }
  std::thread signal_thread([this, signals] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0)
        continue;
      if (received == SIGUSR1)
        return;
      request(Request::kQuit);
    }
  });

  base::Log("{} is running without a window; press Ctrl-C to close.", settings.title);
  std::thread startup([this, &hooks] { hooks.startup(this); });

  for (;;) {
    Request r;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return pending_ != Request::kNone; });
      // The slot holds one request, so two Ctrl-C presses before this thread wakes ask the hook
      // once.
      r = std::exchange(pending_, Request::kNone);
    }
    // OnBeforeClose returning true keeps the program running; a forced quit does not ask it.
    if (r == Request::kForceQuit || !hooks.OnBeforeClose(this))
      break;
  }

  startup.join();
  hooks.shutdown(this);
  // Sent after the shutdown hook, so a Ctrl-C during shutdown is still received and merely fills
  // the slot.
  pthread_kill(signal_thread.native_handle(), SIGUSR1);
  signal_thread.join();
  return {};
}

void ConsoleShell::request(Request r) {
  std::lock_guard lock(mu_);
  if (pending_ != Request::kForceQuit)
    pending_ = r;
  cv_.notify_all();
}

void ConsoleShell::Emit(std::string_view name, const nlohmann::json& payload) {
  // Invalid UTF-8 in the payload is replaced, as logging an event should not throw.
  base::Log("UI event {}: {}", name,
            payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ConsoleShell::OpenURL(const std::string& url) {
  base::Log("Open this address in your browser: {}", url);
}

base::Result<std::string> ConsoleShell::ChooseDirectory(const std::string&) {
  return base::Fail("this shell has no directory picker");
}

void ConsoleShell::Quit() {
  request(Request::kQuit);
}
void ConsoleShell::ForceQuit() {
  request(Request::kForceQuit);
}
void ConsoleShell::Hide() {}

}  // namespace shell
