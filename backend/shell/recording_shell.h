#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

// A shell for tests: remembers what the application asked of it, and answers the directory
// picker from a queue. Thread-safe.
class RecordingShell final : public Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void Emit(std::string_view name, const nlohmann::json& payload) override;
  void OpenURL(const std::string& url) override;
  base::Result<std::string> ChooseDirectory(const std::string& title) override;
  void Quit() override;
  void ForceQuit() override;
  void Hide() override;

  // The next answers of ChooseDirectory; when none is queued it answers "" (cancelled).
  void QueueDirectoryAnswer(base::Result<std::string> answer);

  std::vector<Event> Events() const;
  std::vector<std::string> OpenedURLs() const;
  std::vector<std::string> PickerTitles() const;
  int QuitCount() const;
  int ForceQuitCount() const;
  int HideCount() const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> urls_;
  std::vector<std::string> picker_titles_;
  std::deque<base::Result<std::string>> picker_answers_;
  int quits_ = 0;
  int force_quits_ = 0;
  int hides_ = 0;
};

}  // namespace shell
