/*
 * Forwards writes to the local file and keeps a running byte count that can be read from another
 * thread. A write that succeeded raises the mark of the part it starts in and adds the gain to the
 * sum.
 */
#include "cloud/s3/download/multipart_progress_writer.h"

#include <algorithm>
#include <utility>

#include "cloud/s3/shared/sizes.h"

namespace s3 {
MultipartProgressWriterAt::MultipartProgressWriterAt(storage::PositionalWriter& writer,
                                                     std::int64_t totalSize,
                                                     FileProgressCallback callback,
                                                     SteadyClock clock)
    : writer_(writer),
      totalSize_(totalSize),
      report_(totalSize, std::move(callback), std::move(clock)) {
  SetPartSize(64 * kMiB);
}

// A total of 150 MiB in 64 MiB parts gives 3 marks. The marks restart at zero but `sum_` is kept,
// hence the call before the first write.
void MultipartProgressWriterAt::SetPartSize(std::int64_t partSize) {
  partSize_ = partSize;
  partProgress_ = std::vector<std::atomic<std::int64_t>>(
      static_cast<std::size_t>(partSize > 0 ? ceilDiv(totalSize_, partSize) : 0));
}

base::Status MultipartProgressWriterAt::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (auto written = writer_.WriteAt(offset, bytes); !written)
    return written;
  const auto at = static_cast<std::int64_t>(offset);
  const auto index = static_cast<std::size_t>(at / partSize_);
  // The download writes nothing beyond the object's size; a write that did would have no part.
  if (index >= partProgress_.size())
    return {};
  const std::int64_t end = at % partSize_ + static_cast<std::int64_t>(bytes.size());
  std::atomic<std::int64_t>& part = partProgress_[index];
  std::int64_t seen = part.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`; after a successful one it holds the replaced mark, so
  // raising 4 MiB to 6 MiB adds 2 MiB, and rewriting bytes below the mark adds nothing.
  while (end > seen && !part.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
  }
  if (end > seen)
    sum_.fetch_add(end - seen, std::memory_order_relaxed);
  return {};
}

std::int64_t MultipartProgressWriterAt::GetBytesWritten() const {
  // Capped because a write running past its part's end counts wholly where it starts, and the next
  // part may count those bytes too.
  return std::min(sum_.load(std::memory_order_relaxed), totalSize_);
}

}  // namespace s3
