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
      callback_(std::move(callback)),
      clock_(std::move(clock)),
      partSize_(64 * kMiB),
      gate_(clock_()) {}

void MultipartProgressWriterAt::SetPartSize(std::int64_t partSize) {
  std::lock_guard lock(mu_);
  partSize_ = partSize;
}

base::Status MultipartProgressWriterAt::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (auto written = writer_.WriteAt(offset, bytes); !written)
    return written;
  std::int64_t downloaded = 0;
  std::optional<double> speed;
  {
    std::lock_guard lock(mu_);
    const auto at = static_cast<std::int64_t>(offset);
    const std::int64_t end = at % partSize_ + static_cast<std::int64_t>(bytes.size());
    std::int64_t& part = partProgress_[at / partSize_];
    if (end > part) {
      sum_ += end - part;
      part = end;
    }
    if (!callback_)
      return {};
    downloaded = downloadedLocked();
    speed = gate_.Due(clock_(), downloaded);
  }
  if (speed)
    callback_(downloaded, totalSize_, *speed);
  return {};
}

std::int64_t MultipartProgressWriterAt::GetBytesWritten() const {
  std::lock_guard lock(mu_);
  return downloadedLocked();
}

std::int64_t MultipartProgressWriterAt::downloadedLocked() const {
  return std::min(sum_, totalSize_);
}

}  // namespace s3
