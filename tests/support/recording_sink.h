#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/event_sink.h"

namespace support {

// An event sink for tests: remembers every event in the order it arrived. Thread-safe.
class RecordingSink final : public cloud::EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void Emit(std::string_view name, const nlohmann::json& payload) override;
  std::vector<Event> Events() const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace support
