#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace s3 {

// Plain values; every member has a default, so a designated initializer may name only some.
struct ListOptions {
  std::string Prefix = {};  // key prefix to list under; one leading "/" is ignored
  int MaxKeys = 0;          // the most objects returned; 0 or less: no bound
  // Continuation: a key relative to the prefix, as a previous NextToken; only later keys come.
  std::string StartAfter = {};
  bool Recursive = false;  // the whole subtree instead of one level
};

struct ObjectInfo {
  std::string Key = {};   // relative to the prefix
  std::string Name = {};  // the part of the key after its last "/"
  std::int64_t Size = 0;
  base::Time LastModified = {};
  bool IsDirectory = false;  // always false for listed objects
};

struct ListResult {
  std::vector<ObjectInfo> Objects;  // in the storage's key order
  std::vector<std::string>
      CommonPrefixes;        // sub-folders at this level, relative; none if recursive
  bool IsTruncated = false;  // MaxKeys objects were collected
  std::string NextToken;     // then the relative key of the last object
};

// Lists the objects under one key prefix of a bucket, one folder level at a time or the whole
// subtree, with keys made relative to the prefix: the storage side of the file browser.
//
// Every call makes its own storage client for Endpoint, signing with the credentials given to
// that call. The listing reads page after page only until MaxKeys objects are collected. Folders
// (common prefixes, and folder marker objects whose key ends in "/") go to CommonPrefixes in a
// one-level listing and are skipped in a recursive one; they never count towards MaxKeys.
//
// Threads: any number of listings may run at once. Cancelling `ctx` ends the listing request.
//
// Errors: "failed to set credentials: %w" (no credentials), "invalid S3 URL: %w", "failed to
// create S3 client: %w", "listing error: %w" for a failed request and for a listing that finds
// nothing at all ("listing error: no object found", kind kNotFound). No partial result comes
// with an error.
class Lister {
 public:
  std::string Endpoint;  // the storage endpoint URL; empty: the storage's default

  base::Result<ListResult> List(const base::Context& ctx, std::string_view bucket,
                                const ListOptions& options,
                                const api::S3Credentials* credentials) const;
};

}  // namespace s3
