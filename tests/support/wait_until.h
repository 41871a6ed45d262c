#pragma once

#include <chrono>
#include <functional>

namespace support {

// Checks `condition` every few milliseconds until it holds (true) or `timeout` has passed (false),
// for tests that wait on work done by background threads.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace support
