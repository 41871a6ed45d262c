#pragma once

#include <string>

namespace support {

// What `command` (run by /bin/sh) writes to standard output, and to standard error when the
// command sends it there ("2>&1"); "popen failed" when it cannot be run.
std::string CommandOutput(const std::string& command);

}  // namespace support
