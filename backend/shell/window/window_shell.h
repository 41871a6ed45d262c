#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "base/packed_files.h"
#include "shell/call_threads.h"
#include "shell/registry.h"
#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace shell {

// The desktop window: GTK 3 with a WebKitGTK web view that shows the packed page through the
// "tarnwick" URI scheme (tarnwick://app/index.html), never from the disk. The page calls the
// bound objects through the script message handler "tarnwick"; each call runs on a thread of its
// own (calls may wait on the network) and is answered by a script evaluated in the page, on the
// GTK thread. The web view only ever shows tarnwick://app/ pages, and messages from any other
// page are ignored.
//
// Run owns the GTK thread (the thread that called Available). Every other member may be called
// from any thread; they post what needs GTK to it.
class WindowShell final : public Shell {
 public:
  // True when a display is set (DISPLAY or WAYLAND_DISPLAY) and GTK could open it. Call on the
  // thread that will call Run.
  static bool Available();

  WindowShell(const Registry& registry, std::span<const base::PackedFile> page);
  ~WindowShell() override;

  // Shows the window and runs until it closes: `hooks.startup` runs on a background thread while
  // the window opens; the close button, Ctrl-C, SIGTERM and Quit ask `hooks.OnBeforeClose` (on a
  // background thread; true keeps the window open); ForceQuit closes without asking. Then the
  // calls in progress finish (their answers are dropped) and `hooks.shutdown` runs.
  base::Status Run(Hooks& hooks, const WindowSettings& settings);

  void Emit(std::string_view name, const nlohmann::json& payload) override;
  // Hands the URL to the desktop's default handler (no shell is involved).
  void OpenURL(const std::string& url) override;
  // Shows a folder chooser over the window and waits for it: the chosen path, "" when cancelled.
  base::Result<std::string> ChooseDirectory(const std::string& title) override;
  void Quit() override;
  void ForceQuit() override;
  void Hide() override;

  struct Picked;

 private:
  struct Callbacks;  // the GTK and WebKit signal handlers

  static constexpr const char* kPageURI = "tarnwick://app/index.html";

  // Runs `task` on the GTK thread, later, unless the window has closed meanwhile.
  void post(std::function<void()> task);
  void evaluate(const std::string& script);
  // From the page, on the GTK thread.
  void receive(const std::string& message);
  void answer(std::int64_t id, const CallResult& result);
  // A close that the before-close hook may refuse; one check at a time.
  void requestClose();
  void close();
  void openPicker(const std::string& title, const std::shared_ptr<Picked>& picked);
  void pickerResponded(GtkFileChooserNative* dialog, int response);
  void serve(WebKitURISchemeRequest* request);
  void build(const WindowSettings& settings);
  void teardown();

  const Registry& registry_;
  const std::span<const base::PackedFile> page_;
  std::string script_;  // the bridge script, made when the window opens
  Hooks* hooks_ = nullptr;
  CallThreads calls_;
  std::atomic<bool> running_{false};  // between the window's opening and its closing
  std::atomic<bool> checking_close_{false};
  // GTK thread only:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::map<GtkFileChooserNative*, std::shared_ptr<Picked>> pickers_;
};

}  // namespace shell
