#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cloud {

// The sizes, durations and speeds in the coordinator's log lines. Pure; safe from any thread.

// "1023 B" below 1024; otherwise one decimal in the largest binary unit that keeps the number
// below 1024: "1.5 KiB", "2.0 MiB", up to EiB.
std::string formatBytes(std::int64_t bytes);

// "59.5s" below a minute, "1m 1s" below an hour, "1h 0m" from an hour up (whole units, truncated).
std::string formatDuration(std::chrono::nanoseconds d);

// "512 B/s" below 1024, "1.5 KB/s" below 2^20, "1.25 MB/s" below 2^30, "1.25 GB/s" above. A speed
// that is not a number prints as Go prints it ("+Inf GB/s", "NaN GB/s"), as after a transfer that
// took no measurable time.
std::string formatSpeed(double bytesPerSecond);

}  // namespace cloud
