/*
 * Prepares what storage clients are made from: options for an endpoint, clients that share one
 * transport, and transport limits scaled to a pool's size.
 */
#include "cloud/s3/shared/client_options.h"

#include <chrono>

#include "base/log.h"

namespace s3 {

ClientOptions CreateClientOptions(std::string_view endpoint) {
  ClientOptions options;
  if (!endpoint.empty()) {
    options.Endpoint = std::string(endpoint);
    base::Log("Using custom endpoint: {}", endpoint);
  }
  return options;
}

// The static transport is initialized once even if several threads make their first call together.
// Credentials belong to each client, so clients with different keys still share it.
base::Result<std::shared_ptr<storage::Client>> NewClient(const ClientOptions& options,
                                                         const api::S3Credentials& credentials) {
  // Made on first use and kept for the life of the process, like the connections it caches.
  static const auto transport = std::make_shared<storage::Transport>();
  auto client = storage::Client::Create(storage::ClientConfig{
      .credentials = {credentials.AccessKeyID, credentials.SecretAccessKey,
                      credentials.SessionToken},
      .region = credentials.Region,
      .endpoint = options.Endpoint,
      .transport = transport,
  });
  if (!client) {
    // Passes the error on unwrapped, so callers see the storage layer's own text.
    return base::Fail(client.error());
  }
  return std::shared_ptr<storage::Client>(std::move(*client));
}

storage::TransportOptions PoolTransportOptions(int size) {
  using namespace std::chrono_literals;
  // A size of 8 allows 16 connections per host and keeps up to 8 idle.
  return storage::TransportOptions{
      .max_connections_per_host = 2 * size,
      .max_idle_connections = size,
      .idle_timeout = 90s,
      .tls_handshake_timeout = 10s,
      .response_header_timeout = 30s,
      .expect_continue_timeout = 1s,
  };
}

}  // namespace s3
