/*
 * Relays HTTP exchanges between a client and an upstream server, one thread per accepted
 * connection, and delays, cuts or refuses them as the test asks. The accept loop hands each socket
 * to serve, which reads the request head, lets pick decide the fate of the exchange, and then
 * answers by itself, stalls, or pumps bytes both ways until the upstream closes. Rules, link
 * settings, logs and open sockets are shared under one mutex, which is not held while a thread
 * waits or sends. For shutdown, a byte left in the stop pipe ends the polls and shutting down the
 * tracked sockets ends blocked sends.
 */
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <random>
#include <string_view>

namespace support {
namespace {

// Compared with what is buffered before each append, so a head can overshoot this by up to one
// chunk.
constexpr std::size_t kMaxHead = 64 * 1024;
// Limits each quiet gap while draining a client that has been answered, not the whole drain.
constexpr int kLingerMs = 1'000;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The value of a header in a head, or empty.
std::string headerValue(std::string_view head, std::string_view name) {
  // Starts at the end of the request line, so that line is never taken for a header.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, end - at - 2);
    // The colon must follow the name directly, so a longer header name that merely begins with
    // this one does not match.
    if (startsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':') {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      return std::string(value);
    }
    at = end;
  }
  return "";
}

// The head with its Connection header replaced by "Connection: close".
std::string closingHead(std::string_view head) {
  std::string out;
  std::size_t at = 0;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    // The head must end with an empty line, since that is what ends the loop; both callers cut it
    // just after the blank line.
    at = end + 2;
    if (line.empty())
      break;
    // Keep-Alive goes too, as it only has a meaning on a connection that stays open.
    if (!startsWithNoCase(line, "connection:") && !startsWithNoCase(line, "keep-alive:")) {
      out += line;
      out += "\r\n";
    }
  }
  return out + "Connection: close\r\n\r\n";
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and kill the test
    // process instead of returning an error.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits until `fd` has bytes (or its end) or the proxy stops; then reads. -1 when stopping or on
// an error, 0 at the end.
ssize_t receive(int fd, int stop_fd, char* into, std::size_t size, int timeout_ms = -1) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout counts as a failure as well, and stopping wins over data that is ready at the same
    // time.
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0)
      return -1;
    const ssize_t n = ::recv(fd, into, size, 0);
    if (n < 0 && errno == EINTR)
      continue;
    return n;
  }
}

}  // namespace

FaultProxy::FaultProxy(const std::string& upstream) {
  const std::string_view prefix = "http://";
  const std::size_t colon = upstream.rfind(':');
  if (!upstream.starts_with(prefix) || colon < prefix.size()) {
    ADD_FAILURE() << "the fault proxy takes http://host:port, not " << upstream;
    return;
  }
  upstream_host_ = upstream.substr(prefix.size(), colon - prefix.size());
  const std::string port = upstream.substr(colon + 1);
  std::from_chars(port.data(), port.data() + port.size(), upstream_port_);

  EXPECT_EQ(::pipe2(stop_pipe_, O_CLOEXEC), 0);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The port in addr is still zero, so the kernel picks a free one, and getsockname reads it back
  // for the endpoint.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "the fault proxy cannot listen";
    return;
  }
  endpoint_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Set under the lock that track and acceptLoop take before adding a socket, so a connection is
    // either in open_fds_ now and shut down here, or refused later.
    stopping_ = true;
    for (const int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  // Nobody reads this byte, so the pipe stays readable and one write wakes all the polling
  // threads, including those that start polling later.
  if (stop_pipe_[1] >= 0)
    (void)!::write(stop_pipe_[1], "x", 1);
  // The acceptor goes first, because it is what adds to threads_. The rest are joined without the
  // lock, which they need in untrack to finish.
  if (acceptor_.joinable())
    acceptor_.join();
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads)
    thread.join();
  // Closed last, when no thread can still be polling these descriptors.
  for (const int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0)
      ::close(fd);
  }
}

void FaultProxy::Add(Rule rule) {
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(rule));
}

void FaultProxy::SetLink(const Link& link) {
  std::lock_guard lock(mu_);
  link_ = link;
}

std::vector<std::string> FaultProxy::LinkEvents() const {
  std::lock_guard lock(mu_);
  return link_events_;
}

void FaultProxy::recordLinkEvent(std::string event) {
  std::lock_guard lock(mu_);
  link_events_.push_back(std::move(event));
}

// Measured against a fixed deadline, so an interrupted poll waits only for what is left. A
// duration of zero or less returns true at once, without looking at the stop pipe.
bool FaultProxy::wait(std::chrono::steady_clock::duration duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // ppoll takes nanoseconds, where poll would round paced waits to whole milliseconds; 1.5 s
    // becomes 1 s and 500,000,000 ns.
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    const int ready = ::ppoll(&stop, 1, &timeout, nullptr);
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready > 0)
      return false;
  }
}

bool FaultProxy::send(int fd, std::string_view bytes, const Link& link, Direction direction) {
  const std::uint64_t rate = link.bytes_per_second;
  if (rate == 0)
    return sendAll(fd, bytes);
  // Pieces of about 50 ms each, so that the pace is even and the slots of parallel connections
  // interleave.
  const std::size_t piece = std::clamp<std::uint64_t>(rate / 20, 1024, 64 * 1024);
  while (!bytes.empty()) {
    const std::string_view now_sent = bytes.substr(0, piece);
    bytes.remove_prefix(now_sent.size());
    const auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point start;
    {
      std::lock_guard lock(mu_);
      // Reserves the next free slot on the line shared by all connections. At 1,000,000 bytes per
      // second, two 50,000-byte pieces offered together start at 0 and 50 ms. Taking the later of
      // now and line_free_ keeps idle time from being saved up for a burst.
      start = std::max(now, line_free_[direction]);
      line_free_[direction] =
          start + std::chrono::nanoseconds(now_sent.size() * 1'000'000'000ULL / rate);
    }
    // Waits outside the lock, so that other connections can reserve their slots meanwhile.
    if (!wait(start - now) || !sendAll(fd, now_sent))
      return false;
  }
  return true;
}

int FaultProxy::Applied(Fault fault) const {
  std::lock_guard lock(mu_);
  // Indexed by the enum's value, so applied_ needs one slot for each Fault; a new fault needs a
  // longer array.
  return applied_[static_cast<int>(fault)];
}

std::vector<std::string> FaultProxy::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::string> FaultProxy::Authorizations() const {
  std::lock_guard lock(mu_);
  return authorizations_;
}

// On false the descriptor still belongs to the caller, who must close it.
bool FaultProxy::track(int fd) {
  std::lock_guard lock(mu_);
  if (stopping_)
    return false;
  open_fds_.insert(fd);
  return true;
}

void FaultProxy::untrack(int fd) {
  {
    // Forgotten before it is closed: the kernel may give the number to a new socket at once, and
    // the destructor must not shut that one down by mistake.
    std::lock_guard lock(mu_);
    open_fds_.erase(fd);
  }
  ::close(fd);
}

FaultProxy::Picked FaultProxy::pick(const std::string& method, const std::string& target,
                                    const std::string& authorization, const std::string& range) {
  // One lock covers both logs, so that entry i of each belongs to the same request. The link is
  // copied, so a later SetLink leaves this exchange alone.
  std::lock_guard lock(mu_);
  requests_.push_back(method + " " + target);
  authorizations_.push_back(authorization);
  Picked picked;
  picked.link = link_;
  if (link_.reset_every_bytes > 0) {
    // The query is left out of the key: it may carry what differs from run to run (an upload ID).
    const std::string key = method + " " + target.substr(0, target.find('?')) + " " + range;
    // Numbers the requests that share a key, so a retry gets a draw of its own rather than being
    // cut at the same byte again.
    const int draw = link_draws_[key]++;
    std::mt19937_64 random(link_.seed ^ std::hash<std::string>{}(key + "#" + std::to_string(draw)));
    // Exponential distances give one reset per reset_every_bytes on average, whatever the sizes.
    const double uniform = static_cast<double>(random() >> 11) * 0x1.0p-53;
    picked.reset_at = static_cast<std::uint64_t>(-std::log1p(-uniform) *
                                                 static_cast<double>(link_.reset_every_bytes));
  }
  for (Rule& rule : rules_) {
    // An empty target_contains is found at position 0 and so matches any target. Spent rules stay
    // in the list with times at 0.
    if (rule.times <= 0 || (!rule.method.empty() && rule.method != method) ||
        target.find(rule.target_contains) == std::string::npos)
      continue;
    --rule.times;
    // Counted when the rule is picked, even if the body then turns out too short for the cut or
    // pause to happen.
    ++applied_[static_cast<int>(rule.fault)];
    picked.any = true;
    picked.rule = rule;
    break;
  }
  return picked;
}

void FaultProxy::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR)
      return;
    if ((fds[1].revents & POLLIN) != 0)
      return;
    // After an interrupted poll both revents are still zero, so the loop comes through here and
    // polls again.
    if ((fds[0].revents & POLLIN) == 0)
      continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    // Held until the thread is stored, so the destructor cannot run its shutdown between the check
    // and the insertion.
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(client);
      return;
    }
    open_fds_.insert(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

// Returns a connected socket that the caller owns, or -1. The host must be a numeric IPv4 address,
// since inet_pton looks up no names.
int FaultProxy::connectUpstream() const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
  ::inet_pton(AF_INET, upstream_host_.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Handles one request and owns the client socket: each way out goes through finish exactly once,
// which untracks and closes it.
void FaultProxy::serve(int client) {
  const int stop = stop_pipe_[0];
  char chunk[64 * 1024];
  // Ends the client's connection: a reset, or an orderly close that lets it read what was sent.
  const auto finish = [&](bool reset) {
    if (reset) {
      // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
      // orderly end.
      const linger abrupt{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    } else {
      ::shutdown(client, SHUT_WR);
      // Closing with unread bytes could make TCP send a reset that destroys the answer before the
      // client has read it, so input is drained until the client closes, goes quiet or the proxy
      // stops.
      while (receive(client, stop, chunk, sizeof chunk, kLingerMs) > 0) {
      }
    }
    untrack(client);
  };

  std::string buffer;
  std::size_t head_end = std::string::npos;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = receive(client, stop, chunk, sizeof chunk);
    if (n <= 0 || buffer.size() > kMaxHead)
      return finish(true);
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string head = buffer.substr(0, head_end + 4);
  // Whatever was read past the blank line is already the start of the body and must be counted and
  // forwarded as such.
  std::string body_start = buffer.substr(head_end + 4);
  const std::size_t method_end = head.find(' ');
  const std::string method = head.substr(0, method_end);
  const std::string target =
      head.substr(method_end + 1, head.find(' ', method_end + 1) - method_end - 1);
  const std::string range = headerValue(head, "Range");
  const Picked picked = pick(method, target, headerValue(head, "Authorization"), range);
  const Link& link = picked.link;
  const std::string exchange = method + " " + target + (range.empty() ? "" : " " + range);

  if (picked.any && picked.rule.fault == Fault::kStall) {
    while (receive(client, stop, chunk, sizeof chunk) > 0) {
    }
    return finish(true);
  }
  const bool refuse = picked.any && (picked.rule.fault == Fault::kSlowDown ||
                                     picked.rule.fault == Fault::kAccessDenied);
  if (refuse) {
    // The body is read and dropped first, unless the client waits to be told to send it.
    const std::string length_text = headerValue(head, "Content-Length");
    std::size_t length = 0;
    // A missing or unreadable Content-Length leaves zero, so no body is waited for.
    std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (!startsWithNoCase(headerValue(head, "Expect"), "100-continue")) {
      std::size_t got = body_start.size();
      while (got < length) {
        const ssize_t n = receive(client, stop, chunk, sizeof chunk);
        if (n <= 0)
          return finish(true);
        got += static_cast<std::size_t>(n);
      }
    }
    const bool slow = picked.rule.fault == Fault::kSlowDown;
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>") +
        (slow ? "SlowDown</Code><Message>Please reduce your request rate."
              : "AccessDenied</Code><Message>Access Denied") +
        "</Message><RequestId>fault-proxy</RequestId></Error>";
    // An answer to HEAD announces the length but carries no body.
    sendAll(client, std::string("HTTP/1.1 ") + (slow ? "503 Slow Down" : "403 Forbidden") +
                        "\r\nContent-Type: application/xml\r\nContent-Length: " +
                        std::to_string(xml.size()) +
                        "\r\nx-amz-request-id: fault-proxy\r\nConnection: close\r\n\r\n" +
                        (method == "HEAD" ? "" : xml));
    return finish(false);
  }

  const int upstream = connectUpstream();
  // When track refuses, the proxy is stopping and the new socket is still owned here.
  if (upstream < 0 || !track(upstream)) {
    if (upstream >= 0)
      ::close(upstream);
    return finish(true);
  }
  const bool cut_request = picked.any && picked.rule.fault == Fault::kResetRequest;
  const std::uint64_t limit = picked.rule.after_bytes;
  // Where the answer body is cut, by the rule or else by the link, and where it pauses.
  const bool rule_cut = picked.any && picked.rule.fault == Fault::kResetResponse;
  // With no reset drawn, reset_at is the largest 64-bit value and never cuts. If the rule says
  // 1000 and the link drew 600, the cut is at 600.
  const std::uint64_t cut_at = rule_cut ? std::min(limit, picked.reset_at) : picked.reset_at;
  const bool rule_pause = picked.any && picked.rule.fault == Fault::kPause;
  // Cleared after the first pause, so an exchange stops once at most; a rule's pause replaces the
  // link's stall.
  bool pausing = rule_pause || link.stall_for.count() > 0;
  const std::uint64_t pause_at = rule_pause ? limit : link.stall_after_bytes;
  const std::chrono::milliseconds pause_for = rule_pause ? picked.rule.pause : link.stall_for;
  std::uint64_t request_body = 0;
  std::uint64_t response_body = 0;
  bool in_body = false;
  std::string response_head;

  // Passes request body bytes on; false once the rule cuts the request.
  const auto forwardRequest = [&](std::string_view bytes) {
    // A body of exactly limit bytes passes. With a limit of 1000 and 600 already sent, a piece of
    // 500 is trimmed to 400 and ends the exchange.
    if (cut_request && request_body + bytes.size() > limit) {
      send(upstream, bytes.substr(0, static_cast<std::size_t>(limit - request_body)), link, kUp);
      return false;
    }
    request_body += bytes.size();
    return send(upstream, bytes, link, kUp);
  };
  const auto linkEvent = [&](std::string_view what, std::uint64_t at) {
    recordLinkEvent(std::string(what) + " " + exchange + " at " + std::to_string(at));
  };
  // Passes answer body bytes on, pausing where asked; false once the answer is cut or the client
  // is gone.
  const auto forwardBody = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      // Reached only with more bytes in hand. If pause_at is 100 and 250 bytes arrive first, 100
      // are sent, the pause follows, then the other 150 go.
      if (pausing && response_body >= pause_at) {
        pausing = false;
        if (!rule_pause)
          linkEvent("stall", response_body);
        if (!wait(pause_for))
          return false;
      }
      std::size_t n = bytes.size();
      if (pausing)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, pause_at - response_body));
      if (response_body + n > cut_at) {
        send(client, bytes.substr(0, static_cast<std::size_t>(cut_at - response_body)), link,
             kDown);
        // Logged only when the link made the cut; at equal offsets it counts as the rule's.
        if (!rule_cut || picked.reset_at < limit)
          linkEvent("reset", cut_at);
        return false;
      }
      if (!send(client, bytes.substr(0, n), link, kDown))
        return false;
      response_body += n;
      bytes.remove_prefix(n);
    }
    return true;
  };
  // Passes answer bytes on, the final head with "Connection: close".
  const auto forwardResponse = [&](std::string_view bytes) {
    if (in_body)
      return forwardBody(bytes);
    // A head may arrive in several reads, so it is collected until its blank line is there.
    response_head.append(bytes);
    for (;;) {
      const std::size_t end = response_head.find("\r\n\r\n");
      if (end == std::string::npos)
        return true;
      const std::string this_head = response_head.substr(0, end + 4);
      response_head.erase(0, end + 4);
      // Interim answers (100 Continue) go on as they are; the final one opens the body.
      if (this_head.starts_with("HTTP/1.1 1")) {
        if (!sendAll(client, this_head))
          return false;
        // The final head may already be in the buffer behind the interim one.
        continue;
      }
      if (!wait(link.latency) || !send(client, closingHead(this_head), link, kDown))
        return false;
      in_body = true;
      // Bytes read along with the head are the start of the body and must go through the same cuts
      // and pauses.
      const std::string rest = std::move(response_head);
      return rest.empty() || forwardBody(rest);
    }
  };

  // The order matters: delay, head, then the body bytes that came with it; the first failure skips
  // the rest.
  bool broken = !wait(link.latency) || !send(upstream, closingHead(head), link, kUp) ||
                !forwardRequest(body_start);
  while (!broken) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      broken = true;
      break;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      broken = true;
      break;
    }
    // Any event counts, not just POLLIN, so that hang-ups and errors reach recv and end the loop
    // instead of spinning.
    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      // A client that goes away (a cancelled request) takes the exchange with it.
      broken = n <= 0 || !forwardRequest(std::string_view(chunk, static_cast<std::size_t>(n)));
      if (broken)
        break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(upstream, chunk, sizeof chunk, 0);
      // The forwarded head asked the server to close, so its end of stream marks the end of the
      // answer and no length has to be parsed.
      if (n == 0)
        break;  // the whole answer is through
      broken = n < 0 || !forwardResponse(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }
  untrack(upstream);
  // A broken exchange ends in a reset, so the client cannot take a cut answer for a whole one.
  finish(broken);
}

}  // namespace support
