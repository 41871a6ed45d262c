#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"

namespace storage {

// The records that storage operations take and give (storage/client.h). Plain values; every
// member has a default, so a designated initializer may name only the members it sets.

struct ObjectInfo {
  std::uint64_t size = 0;         // Content-Length
  std::string etag = {};          // as sent, quotes included ("\"9bb5...\"", "\"...-3\"")
  base::Time last_modified = {};  // zero when the answer had none
};

// Bytes [offset, offset + length) of an object.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // must be > 0
};

struct GetObjectResult {
  std::uint64_t object_size = 0;  // of the whole object (from Content-Range for a ranged GET)
  std::uint64_t bytes = 0;        // handed to the sink
  std::string etag = {};
};

struct ListObjectsRequest {
  std::string prefix = {};
  std::string delimiter = {};  // empty: no grouping
  std::string start_after = {};
  int max_keys = 0;                     // 0: the server's default (1000)
  std::string continuation_token = {};  // from the previous page's next_continuation_token
};

struct ObjectSummary {
  std::string key = {};
  std::uint64_t size = 0;
  base::Time last_modified = {};
  std::string etag = {};
};

struct ListObjectsPage {
  std::vector<ObjectSummary> objects = {};        // in key order
  std::vector<std::string> common_prefixes = {};  // with a delimiter: "dir/" for keys under dir/
  bool is_truncated = false;
  std::string next_continuation_token = {};  // set when is_truncated
};

struct CompletedPart {
  int part_number = 0;    // 1..10000
  std::string etag = {};  // as UploadPart returned it
};

}  // namespace storage
