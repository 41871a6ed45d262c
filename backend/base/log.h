#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Diagnostic lines on standard output: plain text, one line per event, no levels or time stamps.
// Each call writes its whole line in one piece, so lines from many threads never interleave.
// A line never carries a token, a device code or a secret key: callers log whether one is set.

// Writes `line` followed by a line end. A trailing line end in `line` is not doubled.
void LogLine(std::string_view line);

template <class... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

// Records the lines logged while it lives (they are still written to standard output), so that
// tests can check what was logged and in which order. Captures may overlap: each one records
// every line logged during its own life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far, without their line ends.
  std::vector<std::string> Lines() const;

 private:
  friend void LogLine(std::string_view line);
  std::vector<std::string> lines_;  // guarded by the log's lock
};

}  // namespace base
