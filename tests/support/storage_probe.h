#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "support/devstack.h"

namespace support {

// Looks at a test's storage server from outside the code under test, with requests of its own.

// A signed request the storage client has no operation for (ListMultipartUploads, a raw HEAD) to
// `key` of `bucket`; a failed exchange fails the test and gives an empty answer.
net::HttpResponse SignedStorageRequest(const Devstack::StorageServer& server,
                                       const std::string& bucket, const std::string& method,
                                       const std::string& key,
                                       std::vector<std::pair<std::string, std::string>> query);

// Multipart uploads of `bucket` that were begun and neither completed nor aborted.
int OpenMultipartUploads(const Devstack::StorageServer& server, const std::string& bucket);

}  // namespace support
