/*
 * Scans the table in order for an exact match, so the first of duplicate paths wins.
 */
#include "base/packed_files.h"

namespace base {

std::optional<std::string_view> FindPackedFile(std::span<const PackedFile> files,
                                               std::string_view path) {
  for (const PackedFile& file : files) {
    if (file.path == path)
      return file.data;
  }
  return std::nullopt;
}

}  // namespace base
