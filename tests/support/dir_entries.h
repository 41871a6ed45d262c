#pragma once

#include <string>
#include <vector>

namespace support {

// The names of the entries of `dir`, sorted: to see that an operation left no stray file behind.
std::vector<std::string> EntryNames(const std::string& dir);

}  // namespace support
