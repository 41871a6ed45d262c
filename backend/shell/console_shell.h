#pragma once

#include <condition_variable>
#include <mutex>

#include "shell/shell.h"

namespace shell {

// A shell without a window, for a terminal: events and URLs are printed, there is no directory
// picker, and Ctrl-C (SIGINT) or SIGTERM asks to close, through the before-close hook like a
// window's close button. The page-serving shells build on the same hooks.
class ConsoleShell final : public Shell {
 public:
  ConsoleShell() = default;

  // Runs the application: starts `hooks.startup` on a background thread, waits until a close is
  // allowed or forced, then runs `hooks.shutdown`. Returns when the application has ended.
  base::Status Run(Hooks& hooks, const WindowSettings& settings);

  void Emit(std::string_view name, const nlohmann::json& payload) override;
  void OpenURL(const std::string& url) override;
  base::Result<std::string> ChooseDirectory(const std::string& title) override;
  void Quit() override;
  void ForceQuit() override;
  void Hide() override;

 private:
  enum class Request { kNone, kQuit, kForceQuit };
  void request(Request r);

  std::mutex mu_;
  std::condition_variable cv_;
  Request pending_ = Request::kNone;  // guarded by mu_
};

}  // namespace shell
