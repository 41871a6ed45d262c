#include "cloud/s3/upload/counting_reader.h"

#include "base/log.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

constexpr std::int64_t kLogEvery = 10 * kMiB;

}  // namespace

CountingReader::CountingReader(storage::PositionalFile& file, UploadProgress& progress,
                               std::string filename, std::int64_t totalSize)
    : file_(file), progress_(progress), filename_(std::move(filename)), totalSize_(totalSize) {}

base::Result<std::size_t> CountingReader::ReadAt(std::uint64_t offset, std::span<char> into) {
  return file_.ReadAt(offset, into);
}

void CountingReader::Sent(std::uint64_t bytes) {
  if (bytes == 0)
    return;
  const auto n = static_cast<std::int64_t>(bytes);
  {
    std::lock_guard lock(mu_);
    const std::int64_t before = readBytes_;
    readBytes_ += n;
    for (std::int64_t mark = (before / kLogEvery + 1) * kLogEvery; mark <= readBytes_;
         mark += kLogEvery) {
      base::Log(
          "Upload progress: {} - {:.1f}% ({:.2f} MB / {:.2f} MB)", filename_,
          totalSize_ > 0 ? static_cast<double>(mark) / static_cast<double>(totalSize_) * 100 : 0.0,
          static_cast<double>(mark) / kMiB, static_cast<double>(totalSize_) / kMiB);
    }
  }
  progress_.updateProgress(n, filename_);
}

std::int64_t CountingReader::readBytes() const {
  std::lock_guard lock(mu_);
  return readBytes_;
}

}  // namespace s3
