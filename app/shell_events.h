#pragma once

#include "cloud/event_sink.h"
#include "shell/shell.h"

namespace app {

// Hands the coordinator's events to the shell, which sends them to the page. Threads as the
// shell's Emit: any thread, and it never calls back into the coordinator.
class ShellEvents final : public cloud::EventSink {
 public:
  explicit ShellEvents(shell::Shell& shell) : shell_(shell) {}
  void Emit(std::string_view name, const nlohmann::json& payload) override {
    shell_.Emit(name, payload);
  }

 private:
  shell::Shell& shell_;
};

}  // namespace app
