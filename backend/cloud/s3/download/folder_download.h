#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "storage/client.h"
#include "storage/objects.h"

namespace s3 {

// The listing prefix of the folder `key`: the key with its "/" at the end, so that the listing
// covers that folder alone and not siblings whose names begin alike ("photos" lists "photos/",
// never "photos2/"). The bucket's top is the empty key and stays empty. Pure.
std::string FolderPrefix(std::string_view key);

// Every object whose key begins with `prefix`, at any depth, in the storage's key order, read
// page after page. Cancelling `ctx` ends the listing request. Errors: the failed request's.
base::Result<std::vector<storage::ObjectSummary>> ListFolder(const base::Context& ctx,
                                                             const storage::Client& client,
                                                             std::string_view bucket,
                                                             std::string_view prefix);

// Where a folder download puts what it listed.
struct FolderLayout {
  struct File {
    std::string key;       // the object's whole key
    std::string relative;  // the key below the prefix, "/"-separated
    std::string local;     // the path under the destination
    std::int64_t size = 0;
  };
  struct Refused {
    std::string key;
    base::Error error;
  };
  std::vector<File> files;  // in listing order, empty files included
  std::vector<Refused> refused;
};

// Lays the objects listed under `prefix` out below `destination`: each file at its key below the
// prefix, and each folder marker (a key ending in "/") made a folder there at once. The prefix's
// own marker is skipped. A key that would lead out of `destination` or that names no file is
// refused, and so is a marker whose folder cannot be made; nothing is written for them.
FolderLayout LayOutFolder(const std::vector<storage::ObjectSummary>& objects,
                          std::string_view prefix, const std::string& destination);

}  // namespace s3
