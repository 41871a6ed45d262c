#pragma once

#include <string>

#include "base/error.h"

namespace base {

// The whole content of a small file (settings, configuration). A file that cannot be opened gives
// the system's error, as "open <path>: no such file or directory" (kind kNotFound when missing).
Result<std::string> ReadFile(const std::string& path);

}  // namespace base
