/*
 * Lists a directory's entry names, subdirectories included, without descending into them.
 */
#include "support/dir_entries.h"

#include <algorithm>
#include <filesystem>

namespace support {

std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no particular order, so sorting makes results comparable.
  std::ranges::sort(names);
  return names;
}

}  // namespace support
