#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "support/http_server.h"

namespace support {

// What a RecordingServer saw of the last request.
struct Seen {
  std::string method;
  std::string target;  // path and query, as sent
  std::string body;
  httplib::Headers headers;
  int count = 0;  // requests seen so far

  bool has(std::string_view name) const { return headers.contains(std::string(name)); }
  // The header's value, or "" when it is missing.
  std::string header(std::string_view name) const;
};

// A loopback HTTP server that answers every GET, POST, PATCH and DELETE with the status and
// body last given to Answer (200 with an empty body at first) and records the request.
class RecordingServer {
 public:
  RecordingServer();  // started: url() is valid at once

  void Answer(int status, std::string body);
  Seen Last() const;
  std::string url() const { return server_.url(); }

 private:
  mutable std::mutex mu_;
  Seen seen_;
  int status_ = 200;
  std::string answer_;
  // Last, so that it stops (and its handlers end) before the state they use goes away.
  TestHttpServer server_;
};

}  // namespace support
