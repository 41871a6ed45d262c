#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

inline constexpr std::string_view kStorageScheme = "s3";

// A place that a transfer reads from or writes to: an object (or key prefix) in a bucket, written
// "s3://bucket/key", or a path on the local disk, which is any text that does not start with
// "s3://". A plain value.
struct StorageUrl {
  bool remote = false;
  std::string bucket;  // remote only; never empty
  std::string key;     // remote only; may be empty ("s3://bucket"), kept exactly as written
  std::string path;    // local only; kept exactly as written

  bool IsRemote() const { return remote; }

  // "s3://bucket" plus "/" and the key when the key is not empty; the path for a local one.
  std::string String() const;
};

// Parses a storage URL or local path. "s3://bucket/dir/file.bin" gives bucket "bucket" and key
// "dir/file.bin"; "s3://bucket" and "s3://bucket/" give an empty key; a key keeps its inner and
// trailing slashes ("s3://b/dir/" names the prefix "dir/"). The scheme is matched in lower case
// only. Errors: an empty text (`empty path`), and a storage URL without a bucket
// (`invalid S3 URL "s3:///key": no bucket name`).
base::Result<StorageUrl> ParseUrl(std::string_view text);

// True when `text` is written as a storage URL ("s3://...").
bool IsRemoteUrl(std::string_view text);

}  // namespace storage
