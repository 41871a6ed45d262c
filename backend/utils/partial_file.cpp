/*
 * Unlinks an uncommitted file on destruction; a move marks the source committed, so the new owner
 * alone unlinks.
 */
#include "utils/partial_file.h"

#include <unistd.h>

#include <utility>

namespace utils {

PartialFile::PartialFile(PartialFile&& other) noexcept
    : path_(std::move(other.path_)), committed_(std::exchange(other.committed_, true)) {}

PartialFile::~PartialFile() {
  if (!committed_)
    ::unlink(path_.c_str());
}

}  // namespace utils
