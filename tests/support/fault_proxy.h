#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace support {

// An HTTP proxy on 127.0.0.1 in front of a plain-http server (the devstack's storage), for tests
// of retries and cancellation. Requests pass through unchanged, except that every exchange gets a
// connection of its own ("Connection: close" both ways), so that each request can be picked out,
// until a rule armed by the test picks a request and breaks it:
// - kResetResponse: the answer's body is cut after `after_bytes` bytes with a TCP reset;
// - kResetRequest: the request's body is cut after `after_bytes` bytes with a TCP reset;
// - kSlowDown: the request is answered "503 Slow Down" with an S3 error body (code "SlowDown");
// - kAccessDenied: the request is answered "403 Forbidden" with an S3 error body (code
//   "AccessDenied"), a failure that is not worth retrying;
// - kStall: the connection is held open and nothing is answered, until the client goes.
//
// A rule picks the requests whose method and target match, `times` of them, then retires. Rules
// are tried in the order they were added. Thread-safe; the destructor ends every connection and
// joins every thread.
class FaultProxy {
 public:
  enum class Fault { kResetResponse, kResetRequest, kSlowDown, kStall, kAccessDenied };
  struct Rule {
    Fault fault = Fault::kSlowDown;
    std::string method = {};           // "GET"; empty: any
    std::string target_contains = {};  // a piece of the request target ("partNumber=2"); empty: any
    int times = 1;
    std::uint64_t after_bytes = 0;  // resets only
  };

  // `upstream` is "http://127.0.0.1:<port>". Listening starts at once.
  explicit FaultProxy(const std::string& upstream);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // "http://127.0.0.1:<port>", for the client's endpoint.
  const std::string& endpoint() const { return endpoint_; }

  void Add(Rule rule);
  // How many requests the rules have broken with `fault` so far.
  int Applied(Fault fault) const;
  // "<METHOD> <target>" of every request seen so far, in the order they came.
  std::vector<std::string> Requests() const;
  // The Authorization header of every request seen so far ("" where it had none), in the same
  // order: whose keys and which region each request was signed for.
  std::vector<std::string> Authorizations() const;

 private:
  struct Picked {
    bool any = false;
    Rule rule;
  };
  void acceptLoop();
  void serve(int client);
  Picked pick(const std::string& method, const std::string& target,
              const std::string& authorization);
  int connectUpstream() const;
  // Adds `fd` to the connections that the destructor shuts down; false when it is stopping.
  bool track(int fd);
  void untrack(int fd);

  std::string upstream_host_;
  int upstream_port_ = 0;
  std::string endpoint_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};  // written once when stopping; every poll watches its read end

  mutable std::mutex mu_;
  bool stopping_ = false;
  std::vector<Rule> rules_;
  std::vector<std::string> requests_;
  std::vector<std::string> authorizations_;
  int applied_[5] = {0, 0, 0, 0, 0};
  std::set<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace support
