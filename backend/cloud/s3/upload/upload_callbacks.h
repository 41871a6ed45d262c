#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace s3 {

// What one upload tells its caller while it runs. The coordinator's interface takes this same
// struct (cloud::UploadReports), so its reports reach the engine as they are.
//
// Each Upload call has its own, so overlapping uploads never report under each other's names.
// Either may be empty. Both are called from the engine's threads (never from the transport's
// event-loop thread), the progress also for a short while after a cancelled Upload returned (its
// file tasks still winding down), so they must hold what they use and stay callable until the
// engine is destroyed. The progress is called from one thread at a time, in order.
struct UploadCallbacks {
  // Bytes of the upload sent so far (an absolute count) and the file they belong to:
  // "verification" once every byte went up, "uploading..." for a folder's heartbeat.
  std::function<void(std::int64_t transferredBytes, const std::string& fileName)> progress;
  // Every byte is in storage; called before Upload returns, and only when it succeeded.
  std::function<void()> storageComplete;
};

}  // namespace s3
