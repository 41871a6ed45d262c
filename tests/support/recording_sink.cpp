/*
 * Appends a copy of each event under a mutex; Events returns a copy, which later events leave
 * unchanged.
 */
#include "support/recording_sink.h"

namespace support {

void RecordingSink::Emit(std::string_view name, const nlohmann::json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

std::vector<RecordingSink::Event> RecordingSink::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace support
