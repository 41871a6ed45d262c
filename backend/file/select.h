#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace file {

// What an upload of a selected path would send.
struct FileCountResult {
  static constexpr std::string_view kName = "FileCountResult";
  std::int64_t TotalFiles;
  std::int64_t TotalSize;  // bytes
  std::string Error;       // text for the user; empty on success

  // {"total_files", "total_size"} plus "error" when Error is not empty.
  nlohmann::json ToJson() const;
};

// Examines paths the user selected on the local disk. Holds no state; safe to use from any thread.
class FileManager {
 public:
  // Counts the regular files under `path` and their total size. A file counts as one; a directory
  // (followed if `path` is a symbolic link to one) is walked without following the symbolic links
  // inside it, and subdirectories that cannot be read are left out rather than failing the count.
  // On failure the record carries the user-facing text and the error comes with it. The walk is
  // not interruptible: `ctx` is accepted for the caller's uniformity and not consulted.
  std::pair<FileCountResult, std::optional<base::Error>> CountFilesInDirectory(
      const base::Context& ctx, const std::string& path) const;
};

}  // namespace file
