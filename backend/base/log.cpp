/*
 * Writes each line to standard output and to every live capture under one mutex, so output and
 * captures agree on the order of lines.
 */
#include "base/log.h"

#include <cstdio>
#include <mutex>

namespace base {
namespace {

// Built on first use, so static initialisers elsewhere may already log.
std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}
// The captures alive now; guarded by LogMutex().
std::vector<LogCapture*>& captures() {
  static std::vector<LogCapture*> live;
  return live;
}

}  // namespace

void LogLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(LogMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  for (LogCapture* capture : captures())
    capture->lines_.emplace_back(line);
}

LogCapture::LogCapture() {
  std::lock_guard lock(LogMutex());
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(LogMutex());
  // Under the lock, so no LogLine is still appending when lines_ is destroyed.
  std::erase(captures(), this);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(LogMutex());
  return lines_;
}

}  // namespace base
