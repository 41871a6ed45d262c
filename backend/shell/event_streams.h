#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The open server-sent event streams of the HTTP bridge. Publish formats an event once and
// queues it for every stream; each stream's writer takes what is queued. Thread-safe.
//
// A stream whose reader stops reading is ended once it falls kMaxQueued events behind, and when
// more than kMaxStreams are open the oldest ends, so a page that reloads does not pile up
// streams nobody reads (their connections are only noticed gone at the next write).
class EventStreams {
 public:
  static constexpr std::size_t kMaxStreams = 4;
  static constexpr std::size_t kMaxQueued = 10000;

  class Stream;

  // A new stream that receives every event published from now on.
  std::shared_ptr<Stream> Open();
  // Removes `stream`; its pending events are dropped.
  void Release(const std::shared_ptr<Stream>& stream);

  // Queues "event: <name>\ndata: <payload>\n\n" for every open stream.
  void Publish(std::string_view name, const nlohmann::json& payload);

  // What `stream` should write next: the events queued for it, or "" when `wait` passed without
  // one; nothing once the stream has ended (closed, or dropped as above).
  std::optional<std::string> Next(Stream& stream, std::chrono::milliseconds wait);

  // Ends every stream, now and from now on.
  void CloseAll();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Stream>> streams_;  // oldest first; guarded by mu_
  bool closed_ = false;                         // guarded by mu_
};

}  // namespace shell
