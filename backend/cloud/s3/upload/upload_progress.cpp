/*
 * Turns byte counts arriving from several threads into one ordered series of reports with a capped
 * count and a smoothed speed. initializeProgress has to run before the first bytes are counted,
 * because it sets the total and the start time that updateProgress measures from. updateProgress
 * then counts and reports under one lock, while heartbeat only repeats the counts it finds there.
 */
#include "cloud/s3/upload/upload_progress.h"

#include <algorithm>

#include "cloud/s3/shared/sizes.h"

namespace s3 {

namespace {

using ProgressSeconds = std::chrono::duration<double>;

// How often the heartbeat repeats the counts while nothing else is reported.
constexpr std::chrono::seconds kHeartbeatInterval(10);

}  // namespace

UploadProgress::UploadProgress(ProgressCallback callback, Clock clock)
    : callback_(std::move(callback)), clock_(std::move(clock)) {}

void UploadProgress::initializeProgress(std::int64_t total) {
  std::lock_guard lock(mu_);
  totalBytes_ = total;
  transferredBytes_ = 0;
  startTime_ = clock_();
  lastUpdateTime_ = startTime_;
  lastTransferredBytes_ = 0;
  smoothedSpeedBps_ = 0;
}

void UploadProgress::updateProgress(std::int64_t bytes, const std::string& file) {
  std::lock_guard lock(mu_);
  // With an unknown total (0) a run never completes, so its count has no cap and "verification" is
  // not reported.
  const auto complete = [this] { return totalBytes_ > 0 && transferredBytes_ >= totalBytes_; };
  if (bytes <= 0 || complete()) {
    return;
  }
  transferredBytes_ += bytes;
  if (totalBytes_ > 0) {
    transferredBytes_ = std::min(transferredBytes_, totalBytes_);
  }
  if (!callback_) {
    return;
  }
  const auto now = clock_();
  const double elapsed = ProgressSeconds(now - startTime_).count();
  const double sinceLast = ProgressSeconds(now - lastUpdateTime_).count();
  const std::int64_t fresh = transferredBytes_ - lastTransferredBytes_;
  // The first second and the first MiB say little about the speed, and measurements closer than
  // half a second apart are mostly noise.
  if (elapsed > 1 && transferredBytes_ > kMiB && sinceLast > 0.5 && fresh > 0) {
    if (smoothedSpeedBps_ == 0) {
      smoothedSpeedBps_ = static_cast<double>(transferredBytes_) / elapsed;
    } else {
      smoothedSpeedBps_ = 0.1 * (static_cast<double>(fresh) / sinceLast) + 0.9 * smoothedSpeedBps_;
    }
    // Moved on only with a measurement: bytes of calls that came too soon stay in `fresh` for the
    // next one.
    lastUpdateTime_ = now;
    lastTransferredBytes_ = transferredBytes_;
  }
  callback_(transferredBytes_, totalBytes_, file, smoothedSpeedBps_);
  if (complete()) {
    callback_(totalBytes_, totalBytes_, file, smoothedSpeedBps_);
    callback_(totalBytes_, totalBytes_, "verification", smoothedSpeedBps_);
  }
}

// The lock of its own keeps two callers from both passing the interval check. lastHeartbeat_
// starts at the clock's zero, so the first call reports once the clock reads more than 10 s.
void UploadProgress::heartbeat() {
  std::lock_guard heartbeatLock(heartbeatMu_);
  const auto now = clock_();
  if (now - lastHeartbeat_ <= kHeartbeatInterval || !callback_) {
    return;
  }
  std::unique_lock lock(mu_);
  const std::int64_t transferred = transferredBytes_;
  const std::int64_t total = totalBytes_;
  const double speed = smoothedSpeedBps_;
  lock.unlock();
  callback_(transferred, total, "uploading...", speed);
  lastHeartbeat_ = now;
}

std::int64_t UploadProgress::transferredBytes() const {
  std::lock_guard lock(mu_);
  return transferredBytes_;
}

}  // namespace s3
