#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace s3 {

// Receives an upload's progress: bytes read so far, bytes expected (0 when unknown), the file the
// bytes belong to ("verification" once every byte went up, "uploading..." for a heartbeat) and the
// smoothed speed in bytes per second.
using ProgressCallback = std::function<void(std::int64_t transferred, std::int64_t total,
                                            const std::string& file, double speedBps)>;

// The progress of one upload run: one byte counter for the whole run, a smoothed speed, the
// end-of-transfer reports and the heartbeat that repeats the last counts while a folder run is
// busy. Each Upload call has its own, so overlapping uploads never reset or report each other's
// counts.
//
// Threads: updateProgress is called from several threads at once (the run's report thread and
// the threads of the files ending), never from the transport's thread; one lock serialises the
// counters and every callback made by updateProgress, so the callback sees counts in order and
// must not call back into this object. heartbeat calls the callback outside
// that lock, under a lock of its own.
class UploadProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `callback` may be empty: the counts are still kept.
  explicit UploadProgress(ProgressCallback callback, Clock clock = std::chrono::steady_clock::now);

  // Starts the run: `total` bytes expected (0: unknown), counters and speed at zero, now as start.
  void initializeProgress(std::int64_t total);

  // Counts `bytes` more of `file`. Ignored when not positive or when the run is complete. The
  // count is capped at the total (a retried file reads its bytes again). The speed moves 10 %
  // towards the newest measurement at most every 0.5 s, from 1 s and 1 MiB on (the first value
  // is the average so far). Every accepted call reports; the call that completes the total
  // reports the total again with `file` and then with "verification".
  void updateProgress(std::int64_t bytes, const std::string& file);

  // Called every 10 s by a folder run: when more than 10 s passed since the last heartbeat
  // report, repeats the current counts under "uploading...".
  void heartbeat();

  std::int64_t transferredBytes() const;

 private:
  const ProgressCallback callback_;
  const Clock clock_;

  mutable std::mutex mu_;  // guards the fields below, held while updateProgress reports
  std::int64_t totalBytes_ = 0;
  std::int64_t transferredBytes_ = 0;
  std::chrono::steady_clock::time_point startTime_;
  std::chrono::steady_clock::time_point lastUpdateTime_;
  std::int64_t lastTransferredBytes_ = 0;
  double smoothedSpeedBps_ = 0;

  std::mutex heartbeatMu_;
  std::chrono::steady_clock::time_point lastHeartbeat_;  // guarded by heartbeatMu_
};

}  // namespace s3
