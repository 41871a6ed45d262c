#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shell {

// What the application asks of the desktop shell that shows its page. The shell hands a pointer
// to itself to the application's hooks; that pointer is the "context handle" every call into the
// shell passes. All members are safe to call from any thread; implementations post work to their
// UI thread as they need.
class Shell {
 public:
  virtual ~Shell() = default;

  // Sends the named event ("upload:progress") with one JSON payload to every listener of the page.
  virtual void Emit(std::string_view name, const nlohmann::json& payload) = 0;
  // Opens `url` in the user's browser.
  virtual void OpenURL(const std::string& url) = 0;
  // Lets the user pick a directory. An empty text when the user cancels.
  virtual base::Result<std::string> ChooseDirectory(const std::string& title) = 0;
  // Asks the application to end; the before-close hook may refuse.
  virtual void Quit() = 0;
  // Ends the application without consulting the before-close hook; the shutdown hook still runs.
  virtual void ForceQuit() = 0;
  // Hides the window; the application keeps running.
  virtual void Hide() = 0;
};

// The hooks the shell calls on the application object.
class Hooks {
 public:
  virtual ~Hooks() = default;
  // Once, on a background thread, while the window opens.
  virtual void startup(Shell* shell) = 0;
  // Once, when the application ends, after the last window closed.
  virtual void shutdown(Shell* shell) = 0;
  // Before every close or quit that may be refused; true keeps the application running.
  virtual bool OnBeforeClose(Shell* shell) = 0;
};

// How the window looks; a shell without a window ignores what it cannot show.
struct WindowSettings {
  std::string title;
  int width = 0;
  int height = 0;
  struct {
    unsigned char r, g, b, a;
  } background{};
  bool open_inspector = false;
};

}  // namespace shell
