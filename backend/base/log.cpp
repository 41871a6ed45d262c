#include "base/log.h"

#include <cstdio>
#include <mutex>

namespace base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}
// Guarded by LogMutex(); non-null while a LogCapture lives.
std::vector<std::string>* captured = nullptr;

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
  if (captured != nullptr)
    captured->emplace_back(line);
}

LogCapture::LogCapture() {
  std::lock_guard lock(LogMutex());
  captured = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
  std::lock_guard lock(LogMutex());
  delete captured;
  captured = nullptr;
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(LogMutex());
  return *captured;
}

}  // namespace base
