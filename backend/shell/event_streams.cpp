/*
 * Fans events out to per-stream text buffers, which the streams' writers drain by blocking in
 * Next. One mutex guards the list, the closed flag and the fields of the streams. The single
 * condition variable is shared, so a wake-up reaches all waiters and each rechecks its own stream.
 * A stream taken off the list stays alive through its holder's shared_ptr, and the ended flag
 * tells its writer to finish.
 */
#include "shell/event_streams.h"

#include <fmt/format.h>

#include <algorithm>

namespace shell {

class EventStreams::Stream {
 public:
  std::string queued;  // guarded by EventStreams::mu_
  std::size_t count = 0;
  bool ended = false;
};

std::shared_ptr<EventStreams::Stream> EventStreams::Open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mu_);
  // After CloseAll a new stream starts out ended and is not listed, so its first Next returns
  // nothing.
  stream->ended = closed_;
  if (streams_.size() >= kMaxStreams) {
    streams_.front()->ended = true;
    streams_.pop_front();
    cv_.notify_all();
  }
  if (!closed_)
    streams_.push_back(stream);
  return stream;
}

void EventStreams::Release(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mu_);
  stream->ended = true;
  streams_.remove(stream);
}

void EventStreams::Publish(std::string_view name, const nlohmann::json& payload) {
  const std::string event =
      fmt::format("event: {}\ndata: {}\n\n", name,
                  payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::lock_guard lock(mu_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    Stream& stream = **it;
    // Tested before appending: a stream already holding 10000 events ends at the next one, and its
    // unread text is dropped.
    if (stream.count >= kMaxQueued) {
      stream.ended = true;
      it = streams_.erase(it);
      continue;
    }
    stream.queued += event;
    ++stream.count;
    ++it;
  }
  cv_.notify_all();
}

std::optional<std::string> EventStreams::Next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, wait, [&] { return stream.ended || !stream.queued.empty(); });
  // Tested before the queue, so an ended stream gives nothing even if text is still waiting.
  if (stream.ended)
    return std::nullopt;
  stream.count = 0;
  return std::exchange(stream.queued, std::string());
}

void EventStreams::CloseAll() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (auto& stream : streams_)
    stream->ended = true;
  streams_.clear();
  cv_.notify_all();
}

}  // namespace shell
