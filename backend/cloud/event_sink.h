#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace cloud {

// Where the coordinator's parts send what the page should hear: an event's name and its JSON
// payload. The application connects it to the shell; tests record what arrives.
//
// Threads: Emit may be called from any thread at once. The progress tracker emits while it holds
// its own lock, so an implementation must never call back into the coordinator or the tracker.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(std::string_view name, const nlohmann::json& payload) = 0;
};

}  // namespace cloud
