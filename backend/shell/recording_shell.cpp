/*
 * Records each request under one mutex and performs none of them, so a test can read afterwards
 * what was asked. Emit, OpenURL and the picker append to lists, while Quit, ForceQuit and Hide
 * only count. ChooseDirectory takes its answers in the order QueueDirectoryAnswer added them and
 * does not wait for one. The getters return copies made under the lock, which later calls do not
 * change.
 */
#include "shell/recording_shell.h"

namespace shell {

void RecordingShell::Emit(std::string_view name, const nlohmann::json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

void RecordingShell::OpenURL(const std::string& url) {
  std::lock_guard lock(mu_);
  urls_.push_back(url);
}

base::Result<std::string> RecordingShell::ChooseDirectory(const std::string& title) {
  std::lock_guard lock(mu_);
  // Recorded before the queue is looked at, so a picker without a queued answer shows up too.
  picker_titles_.push_back(title);
  if (picker_answers_.empty())
    return std::string();
  // Moved out before the pop, which destroys the front element.
  auto answer = std::move(picker_answers_.front());
  picker_answers_.pop_front();
  return answer;
}

void RecordingShell::Quit() {
  std::lock_guard lock(mu_);
  ++quits_;
}

void RecordingShell::ForceQuit() {
  std::lock_guard lock(mu_);
  ++force_quits_;
}

void RecordingShell::Hide() {
  std::lock_guard lock(mu_);
  ++hides_;
}

void RecordingShell::QueueDirectoryAnswer(base::Result<std::string> answer) {
  std::lock_guard lock(mu_);
  picker_answers_.push_back(std::move(answer));
}

std::vector<RecordingShell::Event> RecordingShell::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> RecordingShell::OpenedURLs() const {
  std::lock_guard lock(mu_);
  return urls_;
}

std::vector<std::string> RecordingShell::PickerTitles() const {
  std::lock_guard lock(mu_);
  return picker_titles_;
}

int RecordingShell::QuitCount() const {
  std::lock_guard lock(mu_);
  return quits_;
}

int RecordingShell::ForceQuitCount() const {
  std::lock_guard lock(mu_);
  return force_quits_;
}

int RecordingShell::HideCount() const {
  std::lock_guard lock(mu_);
  return hides_;
}

}  // namespace shell
