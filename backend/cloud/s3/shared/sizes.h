#pragma once

#include <cstdint>

namespace s3 {

// Binary byte units, for the size thresholds and part sizes of the transfer settings.
inline constexpr std::int64_t kKiB = 1024;
inline constexpr std::int64_t kMiB = 1024 * kKiB;
inline constexpr std::int64_t kGiB = 1024 * kMiB;

// How many pieces of `piece` bytes `size` bytes take, the last one possibly short (`size` ≥ 0,
// `piece` > 0).
inline constexpr std::int64_t ceilDiv(std::int64_t size, std::int64_t piece) {
  return size / piece + (size % piece != 0 ? 1 : 0);
}

}  // namespace s3
