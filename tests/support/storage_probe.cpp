/*
 * Sends signed requests to a storage server and counts unfinished multipart uploads in its
 * listing. A request is resolved to a host and path, signed over these and its query, and sent
 * through a transport of its own. Problems are recorded as non-fatal test failures, so callers
 * still get a value back and go on.
 */
#include "support/storage_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/context.h"
#include "storage/addressing.h"
#include "storage/sigv4.h"
#include "storage/transport.h"

namespace support {

net::HttpResponse SignedStorageRequest(const Devstack::StorageServer& server,
                                       const std::string& bucket, const std::string& method,
                                       const std::string& key,
                                       std::vector<std::pair<std::string, std::string>> query) {
  auto target = storage::ResolveTarget(server.endpoint, server.region, bucket, key);
  EXPECT_TRUE(target);
  // EXPECT_TRUE does not leave the function, so the target must be checked again before it is
  // used.
  if (!target)
    return {};
  const storage::RequestToSign request{method, target->host, target->encoded_path,
                                       query,  {},           storage::Sha256Hex("")};
  const storage::Signature signature =
      storage::Sign(request, {server.access_key_id, server.secret_access_key, ""}, server.region,
                    std::chrono::system_clock::now());
  net::HttpRequest http;
  http.method = method;
  http.url = target->origin + target->encoded_path;
  http.headers = signature.headers;
  // The URL is built from the same encoded path and query pairs that were signed: the server
  // recomputes the signature from what it receives, and a different encoding or order would make
  // it refuse the request.
  if (!query.empty())
    http.url += "?" + storage::CanonicalQuery(query);
  storage::Transport transport;
  auto response = transport.Do(base::Context(), http);
  EXPECT_TRUE(response) << response.error().message();
  return response.value_or(net::HttpResponse{});
}

int OpenMultipartUploads(const Devstack::StorageServer& server, const std::string& bucket) {
  const net::HttpResponse listing =
      SignedStorageRequest(server, bucket, "GET", "", {{"uploads", ""}});
  // On another status the failure is recorded and the count is still taken from whatever body came
  // back.
  EXPECT_EQ(listing.status, 200) << listing.body;
  int count = 0;
  // The closing bracket in the pattern keeps tags such as <UploadId> from being counted, and
  // </Upload> does not match either, so each upload counts once. Stepping at by one moves past the
  // start of the last match.
  for (std::size_t at = 0; (at = listing.body.find("<Upload>", at)) != std::string::npos; ++at)
    ++count;
  return count;
}

}  // namespace support
