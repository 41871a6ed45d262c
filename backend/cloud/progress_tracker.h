#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/event_sink.h"
#include "cloud/progress_tracker_interface.h"
#include "cloud/transfer_registry.h"

namespace cloud {

// One upload in flight, as GetActiveTransfers copies it from the upload's record.
struct TransferProgress {
  std::string ProjectID;
  std::string SessionID;  // the service's upload session ID
  std::int64_t TotalBytes = 0;
  std::int64_t TransferredBytes = 0;
  std::chrono::steady_clock::time_point StartTime;
  std::chrono::steady_clock::time_point LastUpdateTime;  // last speed update
  std::int64_t LastUpdateBytes = 0;                      // TransferredBytes at LastUpdateTime
  double SmoothedSpeed = 0;                              // bytes per second
};

// The payload of "upload:progress".
struct ProgressEvent {
  std::string ProjectID;
  std::string UploadSessionID;
  std::string Filename;  // the file being read, "uploading..." (heartbeat) or "verification"
  std::int64_t BytesTransferred = 0;
  std::int64_t TotalBytes = 0;
  double ProgressPercent = 0;
  double Speed = 0;  // bytes per second
  double ETASeconds = 0;
};

// {"projectId", "uploadSessionId", "filename", "bytesTransferred", "totalBytes" (integers),
// "progressPercent", "speed", "etaSeconds" (floats, also when whole)}.
void to_json(nlohmann::json& j, const ProgressEvent& event);

// Tells the page how uploads, downloads and storage syncs are going, through the event sink. It
// keeps nothing of a transfer itself: it reads and updates the transfer's record in the registry
// (an upload's counters and smoothed speed, a download's start time). An upload is tracked from
// StartTransfer until CompleteTransfer or FailTransfer; reports for an upload that is not tracked
// are dropped without an event, which is how an upload cancelled by the user stays silent. A
// session's record leaves the registry with its last event (CompleteTransfer, FailTransfer, or a
// download's complete, error or cancelled event with its session). StartTransfer and
// EmitDownloadStarted open the session's record when the coordinator has not. Nothing is kept on
// disk.
//
// Events and their payloads (integers are JSON integers, speeds, percents and seconds JSON floats):
//   "upload:started"     StartTransfer: projectId, uploadSessionId, totalBytes;
//                        EmitUploadStarted: dest, projectId, uploadSessionId, totalFiles, totalSize
//   "upload:progress"    UpdateProgress: a ProgressEvent
//   "upload:s3complete"  S3CompleteTransfer: projectId, uploadSessionId, totalBytes
//   "upload:complete"    CompleteTransfer: projectId, uploadSessionId
//   "upload:error"       FailTransfer: projectId, uploadSessionId, error
//   "download:started"   projectId, downloadSessionId, totalSize, totalFiles
//   "download:progress"  projectId, downloadSessionId, filename, downloadedSize, totalSize, speed,
//                        etaSeconds
//   "download:complete"  projectId, downloadSessionId, source, destinationPath; short form
//                        source, dest
//   "download:error"     projectId, downloadSessionId, source, error; short form source, error
//   "download:cancelled" projectId, downloadSessionId, source, message ("Download cancelled by
//                        user"), and duration (seconds) when the start time was recorded
//   "sync:complete"      projectId, result
//   "sync:error"         projectId, projectName, error
//
// Threads: every member may be called from any thread. The tracker's lock guards the records'
// tracker state and which uploads are tracked.
// - The upload operations (StartTransfer, UpdateProgress, S3CompleteTransfer, CompleteTransfer,
//   FailTransfer) log and emit while holding it, so the events of one upload leave in the order
//   of its updates.
// - The download operations with a session release it before they log or emit; the other Emit*
//   operations take no lock at all.
// - Lock order: a caller's own lock (a transfer record's, the upload engine's) before the
//   tracker's, the tracker's before the registry's and the sink's. The sink's Emit must therefore
//   never call back into the tracker.
class ProgressTracker final : public ProgressTrackerInterface {
 public:
  // Where the tracker reads the time; it must be safe to call from any thread.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using TransferTable = std::map<std::string, TransferProgress, std::less<>>;

  // Every event goes out through `events`; the transfers' records are in `registry`. Both must
  // outlive the tracker.
  ProgressTracker(EventSink& events, TransferRegistry& registry,
                  Clock now = std::chrono::steady_clock::now);

  // Starts tracking, replacing an upload of the same ID, and logs
  // "ProgressTracker: Started tracking transfer <session> for project <project> (total: <n>
  // bytes). Active transfers: <count>".
  void StartTransfer(std::string_view uploadSessionID, std::string_view projectID,
                     std::int64_t totalBytes) override;
  // Takes `transferredBytes` as the new absolute count and emits on every call. The speed moves
  // at most every 0.5 s: the first time to the average since the start, then 10 % of the way
  // towards the speed since the last move. The time left is 0 until there is a speed and once
  // the count reaches the total; the percent is 0 for a total of 0.
  void UpdateProgress(std::string_view uploadSessionID, std::int64_t transferredBytes,
                      std::string_view filename) override;
  // Logs "S3 upload completed: session=<id>, duration=<d>, size=<n> bytes, speed=<s>".
  void S3CompleteTransfer(std::string_view uploadSessionID) override;
  // Logs "Upload completed: session=<id>, duration=<d>, size=<n> bytes, speed=<s>".
  void CompleteTransfer(std::string_view uploadSessionID) override;
  // Logs nothing.
  void FailTransfer(std::string_view uploadSessionID, const base::Error& err) override;
  // Logs "ProgressTracker: GetActiveTransferCount returning <n> active transfers" when n > 0.
  int GetActiveTransferCount() const override;
  // A copy of the uploads in flight, to read without the lock.
  TransferTable GetActiveTransfers() const;

  void EmitUploadStarted(std::string_view dest, std::string_view projectID,
                         std::string_view uploadSessionID, std::int64_t totalFiles,
                         std::int64_t totalSize) override;

  // Records the start time (replacing an earlier one of the same session).
  void EmitDownloadStarted(std::string_view projectID, std::string_view downloadSessionID,
                           std::int64_t totalSize, int totalFiles) override;
  void EmitDownloadProgress(std::string_view projectID, std::string_view downloadSessionID,
                            std::string_view filename, std::int64_t downloadedSize,
                            std::int64_t totalSize, double speed, double etaSeconds) override;
  // With a recorded start time, logs
  // "Download completed: session=<id>, duration=<d>, source=<source>".
  void EmitDownloadCompleteWithSession(std::string_view projectID,
                                       std::string_view downloadSessionID, std::string_view source,
                                       std::string_view destinationPath) override;
  void EmitDownloadComplete(std::string_view source, std::string_view dest) override;
  // With a recorded start time, logs "Download failed: session=<id>, duration=<d>, error=<err>".
  void EmitDownloadErrorWithSession(std::string_view projectID, std::string_view downloadSessionID,
                                    std::string_view source, const base::Error& err) override;
  void EmitDownloadError(std::string_view source, const base::Error& err) override;
  void EmitDownloadCancelledWithSession(std::string_view projectID,
                                        std::string_view downloadSessionID,
                                        std::string_view source) override;

  void EmitSyncComplete(std::string_view projectID, const nlohmann::json& result) override;
  void EmitSyncError(std::string_view projectID, std::string_view projectName,
                     const base::Error& err) override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Removes the download's record and returns its start time, if "download:started" recorded
  // one; mu_ must not be held.
  std::optional<TimePoint> takeDownloadStart(std::string_view downloadSessionID);
  // The uploads in flight; mu_ must be held.
  std::size_t trackedUploads() const;

  EventSink& events_;
  TransferRegistry& registry_;
  const Clock now_;
  mutable std::mutex mu_;
};

}  // namespace cloud
