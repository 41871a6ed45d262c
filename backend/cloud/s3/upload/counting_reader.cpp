/*
 * Passes positional reads straight to the source file and separately keeps a running total of sent
 * bytes, from which Report works out what is new.
 */
#include "cloud/s3/upload/counting_reader.h"

#include <utility>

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
  // Relaxed order is enough, as no other data is published through the counter.
  sent_.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
}

void CountingReader::Report() {
  const std::int64_t sent = sent_.load(std::memory_order_relaxed);
  const std::int64_t before = std::exchange(reported_, sent);
  if (sent <= before)
    return;
  // Going from 8 MiB to 31 MiB logs the marks 10, 20 and 30, then hands on 23 MiB. Starting at
  // exactly 10 MiB, the first mark is 20, so no mark is logged twice.
  for (std::int64_t mark = (before / kLogEvery + 1) * kLogEvery; mark <= sent; mark += kLogEvery) {
    base::Log(
        "Upload progress: {} - {:.1f}% ({:.2f} MB / {:.2f} MB)", filename_,
        totalSize_ > 0 ? static_cast<double>(mark) / static_cast<double>(totalSize_) * 100 : 0.0,
        static_cast<double>(mark) / kMiB, static_cast<double>(totalSize_) / kMiB);
  }
  progress_.updateProgress(sent - before, filename_);
}

}  // namespace s3
