/*
 * One handler serves four HTTP methods on every path: it copies the request into the shared record
 * and sends the stored status and body. Handler, Answer and Last take the same mutex, so a request
 * never gets the status of one Answer with the body of another.
 */
#include "support/recording_server.h"

namespace support {

std::string Seen::header(std::string_view name) const {
  // Header names are compared without regard to case; of a repeated header, one value is returned.
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

RecordingServer::RecordingServer() {
  auto record = [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    seen_.method = req.method;
    seen_.target = req.target;
    seen_.body = req.body;
    seen_.headers = req.headers;
    ++seen_.count;
    res.status = status_;
    res.set_content(answer_, "application/json");
  };
  // The routes are registered before Start, so no request can arrive ahead of them.
  server_.server().Get(".*", record).Post(".*", record).Patch(".*", record).Delete(".*", record);
  server_.Start();
}

void RecordingServer::Answer(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  answer_ = std::move(body);
}

Seen RecordingServer::Last() const {
  std::lock_guard lock(mu_);
  return seen_;
}

}  // namespace support
