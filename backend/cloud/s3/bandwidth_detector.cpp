/*
 * Turns a byte rate into derived rates, a time estimate and suggestions for part size and
 * concurrency. FromBytesPerSecond fills the rates, and the suggestions read MegabytesPerSecond, so
 * setting BytesPerSecond alone leaves them at their lowest values.
 */
#include "cloud/s3/bandwidth_detector.h"

#include <algorithm>
#include <cmath>

#include "cloud/s3/sizes.h"

namespace s3 {

BandwidthResult BandwidthResult::FromBytesPerSecond(std::int64_t bytesPerSecond) {
  BandwidthResult result;
  result.BytesPerSecond = bytesPerSecond;
  // The two rates use different units: 104,857,600 bytes per second is 838.86 megabits but exactly
  // 100 MiB.
  result.MegabitsPerSecond = static_cast<double>(bytesPerSecond) * 8 / 1'000'000;
  result.MegabytesPerSecond = static_cast<double>(bytesPerSecond) / static_cast<double>(kMiB);
  return result;
}

std::chrono::nanoseconds BandwidthResult::EstimateDownloadTime(std::int64_t size) const {
  if (BytesPerSecond == 0) {
    return std::chrono::nanoseconds(0);
  }
  const std::chrono::duration<double> seconds(static_cast<double>(size) /
                                              static_cast<double>(BytesPerSecond));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(seconds);
}

std::int64_t BandwidthResult::RecommendedPartSize() const {
  // The comparisons are strict, so exactly 100 gives 16 MiB parts.
  if (MegabytesPerSecond > 500) {
    return 64 * kMiB;
  }
  if (MegabytesPerSecond > 100) {
    return 32 * kMiB;
  }
  if (MegabytesPerSecond > 50) {
    return 16 * kMiB;
  }
  return 8 * kMiB;
}

// A rate of 500 gives 5, since 5.88 is truncated; below 425 the result stays at 4.
int BandwidthResult::RecommendedConcurrency() const {
  // Clamped while still a double, so that an absurd rate cannot overflow the conversion.
  return static_cast<int>(std::clamp(std::trunc(MegabytesPerSecond / 85), 4.0, 100.0));
}

}  // namespace s3
