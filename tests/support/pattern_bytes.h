#pragma once

#include <cstddef>
#include <string>

namespace support {

// `size` bytes that differ from offset to offset (a linear congruential sequence started from
// `seed`), so that a byte written at the wrong place, or a part in the wrong order, shows. The same
// size and seed always give the same bytes.
std::string PatternBytes(std::size_t size, unsigned seed = 1);

}  // namespace support
