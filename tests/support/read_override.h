#pragma once

#include <functional>

namespace support {

// Runs `fn` on a thread that has given up the capabilities that let root read any folder, so that
// a folder's permission bits hold for it as for any user, whoever runs the tests. Capabilities
// belong to a thread and pass to the threads it starts, not to threads that exist already.
// Returns when `fn` has returned.
void WithoutReadOverride(const std::function<void()>& fn);

}  // namespace support
