#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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
// - kStall: the connection is held open and nothing is answered, until the client goes;
// - kPause: the answer's body stops for `pause` after `after_bytes` bytes, then goes on whole
//   (an answer no longer than that is not held).
//
// A rule picks the requests whose method and target match, `times` of them, then retires. Rules
// are tried in the order they were added.
//
// Beside the rules, SetLink shapes every exchange as a slow or flaky network would: a bandwidth
// cap, a delay, a pause in the middle of every answer and resets at a rate, the last drawn from a
// seed so that a run can be repeated.
//
// Thread-safe; the destructor ends every connection and joins every thread.
class FaultProxy {
 public:
  enum class Fault { kResetResponse, kResetRequest, kSlowDown, kStall, kAccessDenied, kPause };
  struct Rule {
    Fault fault = Fault::kSlowDown;
    std::string method = {};           // "GET"; empty: any
    std::string target_contains = {};  // a piece of the request target ("partNumber=2"); empty: any
    int times = 1;
    std::uint64_t after_bytes = 0;       // resets and pauses only
    std::chrono::milliseconds pause{0};  // kPause only
  };

  // The network between the client and the server. Zero leaves a property out.
  struct Link {
    // Bytes per second in each direction (request bodies up, answers down), shared by every
    // connection as one line would be, so that parallel transfers split it.
    std::uint64_t bytes_per_second = 0;
    // One-way delay: each request's head waits this long before it goes on to the server, and
    // each answer's head before it goes on to the client, so an exchange takes twice this longer.
    // The answers a rule makes the proxy give itself (kSlowDown, kAccessDenied) are not delayed.
    std::chrono::milliseconds latency{0};
    // Every answer whose body is longer than `stall_after_bytes` stops for `stall_for` after that
    // many bytes, then goes on whole.
    std::uint64_t stall_after_bytes = 0;
    std::chrono::milliseconds stall_for{0};
    // Answers are cut with a TCP reset one time per this many body bytes, on average. Where an
    // answer is cut is drawn from the seed and the request alone (its method, path, Range and how
    // many such requests came before), so that the same requests meet the same resets in every
    // run, however their connections interleave.
    std::uint64_t reset_every_bytes = 0;
    std::uint64_t seed = 1;
  };

  // `upstream` is "http://127.0.0.1:<port>". Listening starts at once.
  explicit FaultProxy(const std::string& upstream);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // "http://127.0.0.1:<port>", for the client's endpoint.
  const std::string& endpoint() const { return endpoint_; }

  void Add(Rule rule);
  // Shapes the exchanges that start from now on.
  void SetLink(const Link& link);
  // How many requests the rules have broken with `fault` so far.
  int Applied(Fault fault) const;
  // "<METHOD> <target>" of every request seen so far, in the order they came.
  std::vector<std::string> Requests() const;
  // The Authorization header of every request seen so far ("" where it had none), in the same
  // order: whose keys and which region each request was signed for.
  std::vector<std::string> Authorizations() const;
  // What the link did, in the order it happened: "reset <METHOD> <target> [<Range>] at <body
  // offset>" and "stall <METHOD> <target> [<Range>] at <body offset>".
  std::vector<std::string> LinkEvents() const;

 private:
  struct Picked {
    bool any = false;
    Rule rule;
    Link link;
    // Where the link cuts this exchange's answer body; no cut when past any body.
    std::uint64_t reset_at = UINT64_MAX;
  };
  enum Direction { kUp, kDown };
  void acceptLoop();
  void serve(int client);
  Picked pick(const std::string& method, const std::string& target,
              const std::string& authorization, const std::string& range);
  // Waits `duration`; false when the proxy stops first.
  bool wait(std::chrono::steady_clock::duration duration) const;
  // Sends `bytes` to `fd` no faster than the link allows in `direction`.
  bool send(int fd, std::string_view bytes, const Link& link, Direction direction);
  void recordLinkEvent(std::string event);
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
  int applied_[6] = {0, 0, 0, 0, 0, 0};
  Link link_;
  std::map<std::string, int> link_draws_;  // requests seen per reset key
  std::chrono::steady_clock::time_point line_free_[2] =
      {};  // per direction: when its cap allows more
  std::vector<std::string> link_events_;
  std::set<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace support
