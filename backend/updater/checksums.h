#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace updater {

// The release file that lists the SHA-256 digest of every other file, and its signature.
inline constexpr std::string_view kChecksumsName = "checksums.txt";
inline constexpr std::string_view kSignatureName = "checksums.txt.sig";

// The digest that `checksums` (the text of checksums.txt) lists for the file `name`, in lower
// case. Every line must read "<64 hex digits>  <name>" and end with "\n" or "\r\n" (the last line
// may lack its end); a file name may appear once. A malformed file or no line for `name` is an
// error. Pure.
base::Result<std::string> ChecksumFor(std::string_view checksums, std::string_view name);

}  // namespace updater
