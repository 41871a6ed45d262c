#pragma once

#include <condition_variable>
#include <mutex>
#include <span>

#include "base/packed_files.h"
#include "shell/http_bridge.h"
#include "shell/registry.h"
#include "shell/shell.h"

namespace shell {

// The shell for a machine without a display, and for end-to-end tests: the page and the bound
// objects served by an HttpBridge to the user's own browser. There is no window: closing means
// Ctrl-C or SIGTERM (asked through the before-close hook, like a window's close button) or a
// forced quit from the page. Every member may be called from any thread.
class BridgeShell final : public Shell {
 public:
  // `port` 0: a free port chosen by the system.
  BridgeShell(const Registry& registry, std::span<const base::PackedFile> page, int port);

  // Serves until a close is allowed or forced: prints the one line "Tarnwick UI: <URL>", runs
  // `hooks.startup` on a background thread, then on a close ends the event streams, stops
  // accepting, waits for the calls in progress and runs `hooks.shutdown`. Fails without running
  // any hook when the port cannot be listened on. `settings` only names the program here.
  base::Status Run(Hooks& hooks, const WindowSettings& settings);

  void Emit(std::string_view name, const nlohmann::json& payload) override;
  // Prints the URL for the user to open ("Open in your browser: <url>").
  void OpenURL(const std::string& url) override;
  // Fails with kNoFolderDialog: a browser page cannot hand a folder of this machine to us.
  base::Result<std::string> ChooseDirectory(const std::string& title) override;
  void Quit() override;
  void ForceQuit() override;
  // Nothing to hide: the page lives in the user's browser.
  void Hide() override;

  static constexpr const char* kNoFolderDialog =
      "the browser bridge has no folder dialog; type the folder's path instead";

 private:
  enum class Request { kNone, kQuit, kForceQuit };
  void request(Request r);

  HttpBridge bridge_;
  const int port_;
  std::mutex mu_;
  std::condition_variable cv_;
  Request pending_ = Request::kNone;  // guarded by mu_
};

}  // namespace shell
