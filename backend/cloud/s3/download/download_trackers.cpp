/*
 * Turns running byte counts into smoothed speeds, remaining time and folder totals. Both trackers
 * measure the bytes gained since their last sample and feed the rate to a SpeedHistory, whose mean
 * they report. The folder tracker also converts each file's count into an increase of the shared
 * total and decides, under its mutex, which reports to forward.
 */
#include "cloud/s3/download/download_trackers.h"

#include <numeric>
#include <utility>

#include "base/log.h"

namespace s3 {
namespace {

constexpr std::size_t kMaxSpeedSamples = 10;
constexpr auto kSampleInterval = std::chrono::milliseconds(50);
constexpr auto kForwardInterval = std::chrono::milliseconds(100);

double secondsSince(std::chrono::steady_clock::time_point from,
                    std::chrono::steady_clock::time_point now) {
  return std::chrono::duration<double>(now - from).count();
}

}  // namespace

void SpeedHistory::Add(double sample) {
  // Adding before trimming keeps the newest sample and drops the oldest once there are 11.
  samples_.push_back(sample);
  if (samples_.size() > kMaxSpeedSamples)
    samples_.pop_front();
}

double SpeedHistory::Mean() const {
  if (samples_.empty())
    return 0;
  return std::accumulate(samples_.begin(), samples_.end(), 0.0) /
         static_cast<double>(samples_.size());
}

// The clock must be initialised before lastUpdate_, which calls it; the members' declaration order
// ensures this.
SingleFileProgressTracker::SingleFileProgressTracker(SteadyClock clock)
    : clock_(std::move(clock)), lastUpdate_(clock_()) {}

SingleFileProgressTracker::Estimate SingleFileProgressTracker::UpdateProgress(
    std::int64_t downloaded, std::int64_t total, double speed) {
  if (speed == 0) {
    const auto now = clock_();
    // Reports that come too soon leave the time and byte baseline alone, so their bytes count in
    // the next sample. The strict comparison also keeps the divisor above zero.
    if (now - lastUpdate_ > kSampleInterval) {
      speed = static_cast<double>(downloaded - lastBytes_) / secondsSince(lastUpdate_, now);
      lastUpdate_ = now;
      lastBytes_ = downloaded;
    }
  }
  // A stalled interval adds no sample, so the mean keeps its last value instead of sinking towards
  // 0.
  if (speed > 0)
    speeds_.Add(speed);
  Estimate estimate;
  estimate.averageSpeed = speeds_.Mean();
  // With 100 MiB left at a mean of 25 MiB per second, the estimate is 4 seconds.
  if (estimate.averageSpeed > 0 && downloaded < total)
    estimate.secondsLeft = static_cast<double>(total - downloaded) / estimate.averageSpeed;
  return estimate;
}

// lastForwarded_ copies lastUpdate_, so it must stay declared after it. Starting at construction
// time, it holds back reports of the first 100 ms unless the total is reached.
FolderProgressTracker::FolderProgressTracker(std::int64_t presetTotal, SteadyClock clock)
    : clock_(std::move(clock)),
      hasPresetSize_(presetTotal > 0),
      totalSize_(presetTotal > 0 ? presetTotal : 0),
      lastUpdate_(clock_()),
      lastForwarded_(lastUpdate_) {}

bool FolderProgressTracker::HasFile(const std::string& name) const {
  std::lock_guard lock(mu_);
  return files_.contains(name);
}

void FolderProgressTracker::AddFile(const std::string& name, std::int64_t size) {
  std::lock_guard lock(mu_);
  // Insertion and the duplicate check are one step, so a file's size enters the total once.
  if (!files_.try_emplace(name, FileProgress{size, 0}).second)
    return;
  if (!hasPresetSize_)
    totalSize_ += size;
}

FolderProgressTracker::Totals FolderProgressTracker::UpdateProgress(const std::string& name,
                                                                    std::int64_t downloaded) {
  std::lock_guard lock(mu_);
  // Reports carry a file's count so far, not the new bytes: 10 and then 25 add 10 and 15. A lower
  // count, as after a restart, reduces the total.
  std::int64_t increase = downloaded;
  if (auto known = files_.find(name); known != files_.end()) {
    increase = downloaded - known->second.downloaded;
    known->second.downloaded = downloaded;
  } else {
    base::Log("WARNING: File {} not tracked, adding now with {} bytes", name, downloaded);
    files_.emplace(name, FileProgress{downloaded, downloaded});
  }
  totalDownloaded_ += increase;

  const auto now = clock_();
  if (now - lastUpdate_ > kSampleInterval) {
    // Unlike the single-file tracker, this one also records zero samples, so a stall lowers the
    // mean.
    speeds_.Add(static_cast<double>(totalDownloaded_ - lastTotalBytes_) /
                secondsSince(lastUpdate_, now));
    lastUpdate_ = now;
    lastTotalBytes_ = totalDownloaded_;
  }
  Totals totals{totalDownloaded_, totalSize_, speeds_.Mean(), false};
  // Reaching the total forwards at once, so the final report is not lost to the interval.
  if (now - lastForwarded_ >= kForwardInterval || totals.downloaded == totals.total) {
    totals.forward = true;
    lastForwarded_ = now;
  }
  return totals;
}

std::int64_t FolderProgressTracker::TotalDownloaded() const {
  // The lock is needed even for one number, since reports on other threads may be changing it.
  std::lock_guard lock(mu_);
  return totalDownloaded_;
}

std::int64_t FolderProgressTracker::TotalSize() const {
  std::lock_guard lock(mu_);
  return totalSize_;
}

}  // namespace s3
