#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace cloud {

// How the coordinator's parts report transfers and storage syncs to the page. Every operation
// turns into one named UI event; ProgressTracker (progress_tracker.h) is the implementation and
// states the events, their payloads and the threading rules. All operations may be called from
// any thread and never fail.
class ProgressTrackerInterface {
 public:
  virtual ~ProgressTrackerInterface() = default;

  // "upload:complete", then the upload is forgotten.
  virtual void CompleteTransfer(std::string_view uploadSessionID) = 0;
  // "download:cancelled"; the download's start time is forgotten.
  virtual void EmitDownloadCancelledWithSession(std::string_view projectID,
                                                std::string_view downloadSessionID,
                                                std::string_view source) = 0;
  // "download:complete" without a session.
  virtual void EmitDownloadComplete(std::string_view source, std::string_view dest) = 0;
  // "download:complete"; the download's start time is forgotten.
  virtual void EmitDownloadCompleteWithSession(std::string_view projectID,
                                               std::string_view downloadSessionID,
                                               std::string_view source,
                                               std::string_view destinationPath) = 0;
  // "download:error" without a session.
  virtual void EmitDownloadError(std::string_view source, const base::Error& err) = 0;
  // "download:error"; the download's start time is forgotten.
  virtual void EmitDownloadErrorWithSession(std::string_view projectID,
                                            std::string_view downloadSessionID,
                                            std::string_view source, const base::Error& err) = 0;
  // "download:progress".
  virtual void EmitDownloadProgress(std::string_view projectID, std::string_view downloadSessionID,
                                    std::string_view filename, std::int64_t downloadedSize,
                                    std::int64_t totalSize, double speed, double etaSeconds) = 0;
  // "download:started"; the download's start time is recorded.
  virtual void EmitDownloadStarted(std::string_view projectID, std::string_view downloadSessionID,
                                   std::int64_t totalSize, int totalFiles) = 0;
  // "sync:complete" with `result` (the service's sync result as JSON) as it is.
  virtual void EmitSyncComplete(std::string_view projectID, const nlohmann::json& result) = 0;
  // "sync:error".
  virtual void EmitSyncError(std::string_view projectID, std::string_view projectName,
                             const base::Error& err) = 0;
  // "upload:started" in its long form, with the storage destination.
  virtual void EmitUploadStarted(std::string_view dest, std::string_view projectID,
                                 std::string_view uploadSessionID, std::int64_t totalFiles,
                                 std::int64_t totalSize) = 0;
  // "upload:error", then the upload is forgotten.
  virtual void FailTransfer(std::string_view uploadSessionID, const base::Error& err) = 0;
  // The number of uploads in flight.
  virtual int GetActiveTransferCount() const = 0;
  // "upload:s3complete"; the upload stays tracked until CompleteTransfer or FailTransfer.
  virtual void S3CompleteTransfer(std::string_view uploadSessionID) = 0;
  // Starts tracking an upload; "upload:started" in its short form.
  virtual void StartTransfer(std::string_view uploadSessionID, std::string_view projectID,
                             std::int64_t totalBytes) = 0;
  // "upload:progress" with `transferredBytes` as the upload's new absolute count.
  virtual void UpdateProgress(std::string_view uploadSessionID, std::int64_t transferredBytes,
                              std::string_view filename) = 0;
};

}  // namespace cloud
