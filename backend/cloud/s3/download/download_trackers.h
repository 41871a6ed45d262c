#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "cloud/s3/download/progress_writer.h"

namespace s3 {

// Smoothed speed over the last 10 samples.
class SpeedHistory {
 public:
  void Add(double sample);
  double Mean() const;  // 0 while empty

 private:
  std::deque<double> samples_;
};

// The speed and time left of one file download. Reports of the optimized road carry no speed (0):
// the tracker then takes a sample of its own, at most every 0.05 s.
//
// Threads: one caller at a time (the session downloader serialises its reports).
class SingleFileProgressTracker {
 public:
  explicit SingleFileProgressTracker(SteadyClock clock = std::chrono::steady_clock::now);

  struct Estimate {
    double averageSpeed = 0;  // bytes a second
    double secondsLeft = 0;   // 0 when unknown or done
  };
  Estimate UpdateProgress(std::int64_t downloaded, std::int64_t total, double speed);

 private:
  const SteadyClock clock_;
  std::chrono::steady_clock::time_point lastUpdate_;
  std::int64_t lastBytes_ = 0;
  SpeedHistory speeds_;
};

// The totals of a folder download, from the reports of its files. The total is the one the caller
// gave, or else the sum of the sizes of the files seen so far.
//
// Threads: safe from any thread; reports come from the download's report thread and from the
// threads that ran its files, never from the transport's thread.
class FolderProgressTracker {
 public:
  // `presetTotal` ≤ 0: unknown, summed from the files.
  explicit FolderProgressTracker(std::int64_t presetTotal,
                                 SteadyClock clock = std::chrono::steady_clock::now);

  bool HasFile(const std::string& name) const;
  // Adds a file not seen yet (a known name changes nothing).
  void AddFile(const std::string& name, std::int64_t size);

  struct Totals {
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    double averageSpeed = 0;
    // Whether this report is to be passed on: 100 ms since the last one that was, or the
    // download has reached its total. Deciding counts as passing it on.
    bool forward = false;
  };
  // Records `downloaded` bytes of `name`. A file reported before it was added is taken as complete
  // at that count, without changing the total.
  Totals UpdateProgress(const std::string& name, std::int64_t downloaded);

  std::int64_t TotalDownloaded() const;
  std::int64_t TotalSize() const;

 private:
  struct FileProgress {
    std::int64_t size = 0;
    std::int64_t downloaded = 0;
  };

  const SteadyClock clock_;
  const bool hasPresetSize_;
  mutable std::mutex mu_;  // guards every field below
  std::map<std::string, FileProgress> files_;
  std::int64_t totalSize_;
  std::int64_t totalDownloaded_ = 0;
  std::chrono::steady_clock::time_point lastUpdate_;
  std::int64_t lastTotalBytes_ = 0;
  SpeedHistory speeds_;
  std::chrono::steady_clock::time_point lastForwarded_;
};

}  // namespace s3
