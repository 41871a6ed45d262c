#pragma once

#include <cstdint>

namespace s3 {

// Binary byte units, for the size thresholds and part sizes of the transfer settings.
inline constexpr std::int64_t kKiB = 1024;
inline constexpr std::int64_t kMiB = 1024 * kKiB;
inline constexpr std::int64_t kGiB = 1024 * kMiB;

}  // namespace s3
