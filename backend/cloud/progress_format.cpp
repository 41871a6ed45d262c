/*
 * Turns byte counts, durations and speeds into short log text. Each function picks a unit by
 * comparing against rising limits, then scales the value; only speeds pass through a helper that
 * handles infinities and NaN.
 */
#include "cloud/progress_format.h"

#include <fmt/format.h>

#include <cmath>

namespace cloud {
namespace {

// fmt's "{:.Nf}", except that infinities and NaN read "+Inf", "-Inf" and "NaN" as in Go's "%.Nf".
std::string fixed(double v, int precision) {
  if (std::isnan(v))
    return "NaN";
  if (std::isinf(v))
    return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.{}f}", v, precision);
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
  constexpr std::int64_t kUnit = 1024;
  if (bytes < kUnit)
    return fmt::format("{} B", bytes);
  std::int64_t divisor = kUnit;
  int steps = 0;
  // Each pass moves one unit up: 2097152 bytes start with n = 2048, so one pass gives divisor
  // 1048576, steps 1 and "2.0 MiB". The largest int64 value takes five passes, which lands on 'E',
  // and the divisor 2^60 still fits.
  for (std::int64_t n = bytes / kUnit; n >= kUnit; n /= kUnit) {
    divisor *= kUnit;
    ++steps;
  }
  return fmt::format("{:.1f} {}iB", static_cast<double>(bytes) / static_cast<double>(divisor),
                     "KMGTPE"[steps]);
}

std::string formatDuration(std::chrono::nanoseconds d) {
  using std::chrono::duration_cast;
  if (d < std::chrono::minutes(1))
    return fmt::format("{:.1f}s", std::chrono::duration<double>(d).count());
  if (d < std::chrono::hours(1)) {
    return fmt::format("{}m {}s", duration_cast<std::chrono::minutes>(d).count(),
                       duration_cast<std::chrono::seconds>(d).count() % 60);
  }
  return fmt::format("{}h {}m", duration_cast<std::chrono::hours>(d).count(),
                     duration_cast<std::chrono::minutes>(d).count() % 60);
}

std::string formatSpeed(double bytesPerSecond) {
  constexpr double kKiB = 1024;
  constexpr double kMiB = kKiB * 1024;
  constexpr double kGiB = kMiB * 1024;
  // NaN fails every "<" test and so falls through to GB/s, as does +Inf.
  if (bytesPerSecond < kKiB)
    return fixed(bytesPerSecond, 0) + " B/s";
  if (bytesPerSecond < kMiB)
    return fixed(bytesPerSecond / kKiB, 1) + " KB/s";
  if (bytesPerSecond < kGiB)
    return fixed(bytesPerSecond / kMiB, 2) + " MB/s";
  return fixed(bytesPerSecond / kGiB, 2) + " GB/s";
}

}  // namespace cloud
