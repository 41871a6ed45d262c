#pragma once

#include <cstdint>

namespace s3 {

// Parts in flight and part size for one ranged download.
struct DownloadSettings {
  int concurrency = 1;
  std::int64_t partSize = 0;
};

// The settings of a download on the plain road, by the object's size and the processors:
//
//   below 64 MiB      8 MiB parts, min(P, 4) in flight
//   below 256 MiB    16 MiB parts, min(P, 8)
//   below 1 GiB      32 MiB parts, min(2P, 16)
//   below 10 GiB     64 MiB parts, min(3P, 24)
//   from 10 GiB     128 MiB parts, min(4P, 32)
//
// then never more than 2 GiB of parts in flight, nor more parts than the object has, nor fewer
// than 1.
DownloadSettings calculateOptimalDownloadSettings(std::int64_t size, int cpuCount);

}  // namespace s3
