/*
 * Fills a string from a 32-bit linear congruential generator, one step per byte; unsigned
 * arithmetic wraps, so overflow is well defined.
 */
#include "support/pattern_bytes.h"

#include <cstdint>

namespace support {

std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a sequence repeat after short periods.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace support
