#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/packed_files.h"
#include "shell/registry.h"

namespace shell {

// The page and the bound objects served over HTTP to an ordinary browser on this machine:
//
//   GET  /tarnwick/bridge.js             the bridge script (Transport::kHttp)
//   POST /call/<Object>/<Operation>      a JSON array of arguments → 200 {"result": ...};
//                                        400 {"error": ...} for an unknown operation or unfit
//                                        arguments, 500 {"error": ...} when the operation fails
//   GET  /events                         server-sent events, a keep-alive comment every 15 s
//   GET  anything else                   the packed page's file, else its index.html
//
// Only 127.0.0.1 is listened on. Every request must name our own address in Host (403), an
// Origin must be our own (403); calls and the event stream must carry the run's secret in
// X-Tarnwick-Token (401), which is never accepted from the query string; calls must be
// application/json (415). No CORS headers are sent, so other sites cannot read anything either.
//
// Calls run on the server's worker threads, several at a time, with no lock held. Emit may be
// called from any thread.
class HttpBridge {
 public:
  HttpBridge(const Registry& registry, std::span<const base::PackedFile> page);
  ~HttpBridge();  // Stop()
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Makes the run's secret (256 random bits) and listens on 127.0.0.1:`port`, or on a free port
  // when `port` is 0. Returns once requests are being served. The registry is read from here on.
  base::Status Start(int port);
  int port() const;
  // "http://127.0.0.1:<port>/#token=<secret>": the secret travels in the fragment, which the
  // browser never sends to a server or into a Referer.
  std::string URL() const;

  // Sends the event to every open event stream.
  void Emit(std::string_view name, const nlohmann::json& payload);

  // Ends the event streams, stops accepting, and returns once the calls in progress finished.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
