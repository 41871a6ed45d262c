/*
 * Counts the completed and failed files of one run, with both counters behind one lock so that a
 * reader gets them from the same moment.
 */
#include "cloud/s3/upload/upload_session.h"

#include "base/uuid.h"

namespace s3 {

UploadSession::UploadSession(int totalFiles)
    : ID(base::NewUUIDv4()), TotalFiles(totalFiles), StartTime(std::chrono::steady_clock::now()) {}

void UploadSession::recordFileComplete() {
  std::lock_guard lock(mu_);
  ++completedFiles_;
}

void UploadSession::recordFileFailed() {
  std::lock_guard lock(mu_);
  ++failedFiles_;
}

UploadSession::Stats UploadSession::GetStats() const {
  std::lock_guard lock(mu_);
  return {.completed = completedFiles_, .failed = failedFiles_, .total = TotalFiles};
}

// Unfinished files do not count: 3 completed and 1 failed out of 10 give 3 / 4 × 100 = 75.
double UploadSession::GetSuccessRate() const {
  std::lock_guard lock(mu_);
  const int finished = completedFiles_ + failedFiles_;
  if (finished == 0) {
    return 0;
  }
  return static_cast<double>(completedFiles_) / finished * 100;
}

}  // namespace s3
