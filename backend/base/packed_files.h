#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace base {

// A file packed into the binary at build time (see cmake/Embed.cmake). The bytes live in the
// program's read-only data for the life of the process.
struct PackedFile {
  std::string_view path;  // "embedded/config.json"
  std::string_view data;
};

// The packed file at exactly `path`, if there is one.
std::optional<std::string_view> FindPackedFile(std::span<const PackedFile> files,
                                               std::string_view path);

}  // namespace base
