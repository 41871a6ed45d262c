/*
 * Joins a key to a root folder after checking the key's components as text, without touching the
 * file system.
 */
#include "storage/local_path.h"

#include <fmt/format.h>

namespace storage {

base::Result<std::filesystem::path> LocalPathUnder(const std::filesystem::path& root,
                                                   std::string_view relative) {
  const std::filesystem::path rel(relative);
  // An absolute `rel` would make `root / rel` discard the root.
  bool ok = !relative.empty() && rel.is_relative() && rel.has_filename();
  for (const auto& part : rel)
    ok = ok && part != ".." && part != ".";
  if (!ok)
    return base::Fail(fmt::format("refusing the key \"{}\": it leads out of the folder", relative));
  return root / rel;
}

}  // namespace storage
