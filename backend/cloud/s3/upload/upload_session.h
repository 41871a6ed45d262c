#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace s3 {

// The file counters of one folder run (a hybrid upload makes two runs). Not the service's upload
// session record. Threads: the counters may be changed from any thread.
class UploadSession {
 public:
  // A run of `totalFiles` files with a fresh random version-4 UUID and now as its start.
  explicit UploadSession(int totalFiles);

  const std::string ID;
  const int TotalFiles;
  const std::chrono::steady_clock::time_point StartTime;

  void recordFileComplete();
  void recordFileFailed();

  struct Stats {
    int completed = 0;
    int failed = 0;
    int total = 0;
  };
  Stats GetStats() const;
  // completed ÷ (completed + failed) × 100; 0 when both are 0.
  double GetSuccessRate() const;

 private:
  mutable std::mutex mu_;
  int completedFiles_ = 0;  // guarded by mu_
  int failedFiles_ = 0;     // guarded by mu_
};

}  // namespace s3
