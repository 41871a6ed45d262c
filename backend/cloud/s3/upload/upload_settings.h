#pragma once

#include <cstdint>
#include <optional>

namespace s3 {

// How one file goes up: the multipart part size and the number of parts in flight. The file's
// memory reservation is Concurrency × PartSize, never above 2 GiB.
struct UploadSettings {
  int Concurrency = 1;
  std::int64_t PartSize = 0;

  friend bool operator==(const UploadSettings&, const UploadSettings&) = default;
};

// The settings for a file of `size` bytes on a machine with `cpuCount` logical processors and
// `availableMemory` bytes estimated free (nullopt: no estimate, no memory rule). Part size 8 MiB
// up to 64 MiB files, else 64 MiB, grown (×2 below 64 MiB, ×1.5 from it) while more than 5000
// parts would be needed, raised to size ÷ 5000 in 8 MiB steps, capped at 512 MiB, and lowered
// towards size ÷ (2 × cpuCount) for files above 10 GiB with few parts; parts in flight by size
// class (2, 4, 8 or 16 at most), at most 2 GiB ÷ part size, lowered under memory pressure (which
// writes "Memory pressure detected (available: ...), reducing concurrency from C to C′"), and
// never more than the file's parts or less than 1.
UploadSettings calculateOptimalSettings(std::int64_t size, int cpuCount,
                                        std::optional<std::uint64_t> availableMemory);

}  // namespace s3
