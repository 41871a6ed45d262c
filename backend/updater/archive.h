#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "updater/replace.h"

namespace updater {

// The largest executable taken out of a release archive: a bound on what a hostile archive can
// make us write.
inline constexpr long long kMaxExecutableBytes = 1LL << 30;

// Copies the executable out of the release archive at `archive` (.tar.gz or .zip) into `out`: the
// first regular file whose base name is one of `names`. An archive without one, a damaged archive
// or an entry over kMaxExecutableBytes is an error. Safe from any thread.
base::Status ExtractExecutable(const std::string& archive, const std::vector<std::string>& names,
                               PendingFile& out);

}  // namespace updater
