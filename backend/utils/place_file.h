#pragma once

#include <string>

#include "base/error.h"

namespace utils {

// Putting a finished download in its place without ever replacing what is on disk.
//
// Both functions may be called from any thread; they hold no state. Names are chosen by
// GenerateUniqueFilename's rule and taken with calls that fail when the name is taken (a rename
// that refuses to replace, a link, an exclusive create), so a file that appears at the
// destination between the choice and the move keeps its content: the move takes the next name.

// Moves the file `from` to `to`, or to the next free name beside it, and returns the path used.
// Within a file system it is a rename (a link and an unlink where the file system cannot refuse
// to replace in a rename); where a rename cannot be made (another file system) the bytes are
// copied into a new file (CopyFileNoReplace) and `from` is removed. On failure `from` is left as
// it is and nothing is left at the destination.
base::Result<std::string> MoveNoReplace(const std::string& from, const std::string& to);

// Copies the file `from` into a new file `to` (permission bits 0666 before the process's mask),
// created exclusively: when `to` exists the copy fails with kind kAlreadyExists. A copy that
// fails part-way removes what it wrote.
base::Status CopyFileNoReplace(const std::string& from, const std::string& to);

}  // namespace utils
