#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace storage {

// The local path of `relative` (a key below a listed prefix) under `root`, or an error when the
// key would lead out of it ("../x", "/etc/x", "a/./b") or names no file ("", "a/"): keys come from
// the server and must not pick where we write. Pure.
base::Result<std::filesystem::path> LocalPathUnder(const std::filesystem::path& root,
                                                   std::string_view relative);

}  // namespace storage
