#pragma once

#include <span>
#include <string>
#include <string_view>

namespace app {

// What the command line asks for.
struct CommandLine {
  enum class Action { kRun, kHelp, kUsageError };
  Action action = Action::kRun;
  bool bridge = false;  // serve the page to a browser even where a window could open
  int port = 0;         // the bridge's port; 0: a free one
  std::string error;    // kUsageError: what was wrong
};

// Reads the arguments after the program's name: "--bridge", "--bridge=PORT", "--help".
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// The text --help prints.
extern const std::string_view kUsage;

}  // namespace app
