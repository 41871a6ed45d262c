#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/credentials.h"
#include "base/error.h"
#include "storage/client.h"
#include "storage/transport.h"

namespace s3 {

// How the upload engine, the plain downloader and the lister make their storage clients. Only
// what differs from a plain client is held here; the storage layer always verifies certificates,
// signs every request, lists with ListObjectsV2 and writes no log lines of its own, so there is
// nothing to set for those.
struct ClientOptions {
  std::string Endpoint;  // empty: the storage's default endpoint
  // Library-level retries of a failed request. Zero: the upload engine retries whole files in a
  // loop of its own and wants every failure at once.
  int MaxRetries = 0;

  friend bool operator==(const ClientOptions&, const ClientOptions&) = default;
};

// Options for `endpoint`, every other field at its zero value. Writes "Using custom endpoint: %s"
// when the endpoint is set.
ClientOptions CreateClientOptions(std::string_view endpoint);

// A storage client for `options`, signing with the key pair, session token and region of
// `credentials` (never with what the process environment holds). Clients made here share one
// process-wide transport with the default caps and time-outs, so they reuse each other's
// connections. Fails when the endpoint or region cannot be used. Safe from any thread.
base::Result<std::shared_ptr<storage::Client>> NewClient(const ClientOptions& options,
                                                         const api::S3Credentials& credentials);

// The transport of the client pool for `size` clients: up to 2 × size connections per host, busy
// and idle together; idle connections closed after 90 s; 10 s for the connection and TLS
// handshake, 30 s for the answer's headers, 1 s for a "100 Continue". A pool reaches a single
// storage host, so its idle connections are kept up to the per-host figure, `size`.
storage::TransportOptions PoolTransportOptions(int size);

}  // namespace s3
