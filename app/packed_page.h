#pragma once

#include <span>

#include "base/packed_files.h"

namespace app {

// The page: every file of the built frontend ("index.html", "assets/...", "images/..."), packed
// into the program when it is built (app/CMakeLists.txt).
std::span<const base::PackedFile> PageFiles();

}  // namespace app
