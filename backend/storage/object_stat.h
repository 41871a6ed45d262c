#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "storage/client.h"
#include "storage/url.h"

namespace storage {

// What a transfer needs to know of a file or an object before it moves it. A plain value.
struct ObjectStat {
  std::uint64_t size = 0;  // 0 for a folder
  base::Time mod_time;     // last modification
  bool is_dir = false;     // a local folder; never set for an object
  std::string etag;        // objects only, quotes included
};

// A local file or folder, symbolic links followed. Errors read like the system's:
// "stat /x/a.bin: no such file or directory" (kind kNotFound).
base::Result<ObjectStat> StatLocal(std::string_view path);

// The record of what stat(2) said of a local file or folder.
ObjectStat StatOf(const struct stat& st);

// A local path through StatLocal, an object through HeadObject of `client` (a missing object is
// the service error "NoSuchKey"). Thread-safe as the client is.
base::Result<ObjectStat> Stat(const base::Context& ctx, const Client& client,
                              const StorageUrl& url);

}  // namespace storage
