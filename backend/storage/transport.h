#pragma once

#include <chrono>
#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace storage {

// Settings of the storage transport. The defaults are those of a pool of 250 clients; zero turns
// a time-out off.
struct TransportOptions {
  // Connections open to one host at a time, busy and idle together. A request beyond the cap
  // waits (inside Do) for one of them to come free.
  int max_connections_per_host = 500;
  // Idle connections kept open for reuse, all hosts together. libcurl keeps a single cache for
  // every host, so there is no separate cap per host; a storage transport talks to one endpoint,
  // where this is the per-host figure as well.
  int max_idle_connections = 500;
  // An idle connection older than this is closed rather than reused.
  std::chrono::seconds idle_timeout{90};
  // TCP connect and TLS handshake together.
  std::chrono::milliseconds tls_handshake_timeout{10'000};
  // From the moment the request (body included) has been sent until the answer's status line and
  // headers are in.
  std::chrono::milliseconds response_header_timeout{30'000};
  // How long a request that says "Expect: 100-continue" waits for the server's interim answer
  // before it sends its body anyway.
  std::chrono::milliseconds expect_continue_timeout{1'000};
};

// The HTTP transport shared by storage clients: one libcurl multi handle driven by one event-loop
// thread, so that every request of every client and thread draws on one connection cache under
// one set of caps. (libcurl's share interface could share the cache between per-thread handles,
// but a shared connection cache is not thread-safe, a known libcurl bug, curl issue 4915, that the
// 7.88 we build on still has.)
//
// Threads: Do may be called from any number of threads at once. The request's body_source and
// body_sink callbacks run on the transport's own thread, so they must return quickly (a pread or
// pwrite of the local file, no waiting on other requests); while one runs, no other request of the
// transport makes progress.
//
// Cancellation: a Context that is done before the call sends nothing; cancelling it during the
// call takes the request off the loop and closes its connection within milliseconds, and Do
// returns ctx.Err()'s kind. Do returns only once the loop no longer touches the request, so the
// request and what its callbacks use may be freed right after.
//
// Redirects are not followed, unlike net::HttpClient: a 3xx is the answer.
//
// Errors as net::HttpClient: statuses >= 300 are responses, not errors; an error is a transport
// failure, a time-out or a cancelled Context, and its text starts with `<METHOD> "<url>": `.
//
// Lifetime: share it with std::shared_ptr. Every call must have returned before the last owner
// lets go; destroying it stops the loop and closes the idle connections.
class Transport {
 public:
  explicit Transport(TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  base::Result<net::HttpResponse> Do(const base::Context& ctx,
                                     const net::HttpRequest& request) const;

  // Connections opened so far (for tests and measurements of reuse).
  long connections_opened() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace storage
