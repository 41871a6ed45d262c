#include "cloud/progress_tracker.h"

#include <utility>

#include "base/log.h"
#include "cloud/progress_format.h"

namespace cloud {
namespace {

// The speed estimate moves at most this often, and this far towards the newest measurement.
constexpr double kSpeedUpdateIntervalSeconds = 0.5;
constexpr double kNewSpeedWeight = 0.1;
constexpr double kOldSpeedWeight = 0.9;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// "<what> completed: session=..., duration=..., size=... bytes, speed=..." for an upload that
// ends at `now`.
void logCompletion(std::string_view what, std::string_view uploadSessionID,
                   const TransferProgress& transfer, std::chrono::steady_clock::time_point now) {
  const auto elapsed = now - transfer.StartTime;
  base::Log("{} completed: session={}, duration={}, size={} bytes, speed={}", what, uploadSessionID,
            formatDuration(elapsed), transfer.TotalBytes,
            formatSpeed(static_cast<double>(transfer.TotalBytes) / seconds(elapsed)));
}

}  // namespace

void to_json(nlohmann::json& j, const ProgressEvent& event) {
  j = nlohmann::json{
      {"projectId", event.ProjectID},   {"uploadSessionId", event.UploadSessionID},
      {"filename", event.Filename},     {"bytesTransferred", event.BytesTransferred},
      {"totalBytes", event.TotalBytes}, {"progressPercent", event.ProgressPercent},
      {"speed", event.Speed},           {"etaSeconds", event.ETASeconds},
  };
}

ProgressTracker::ProgressTracker(EventSink& events, Clock now)
    : events_(events), now_(std::move(now)) {}

void ProgressTracker::StartTransfer(std::string_view uploadSessionID, std::string_view projectID,
                                    std::int64_t totalBytes) {
  std::lock_guard lock(mu_);
  const auto now = now_();
  TransferProgress transfer;
  transfer.ProjectID = projectID;
  transfer.SessionID = uploadSessionID;
  transfer.TotalBytes = totalBytes;
  transfer.StartTime = now;
  transfer.LastUpdateTime = now;
  activeTransfers_.insert_or_assign(std::string(uploadSessionID), std::move(transfer));
  base::Log(
      "ProgressTracker: Started tracking transfer {} for project {} (total: {} bytes). Active "
      "transfers: {}",
      uploadSessionID, projectID, totalBytes, activeTransfers_.size());
  events_.Emit(
      "upload:started",
      {{"projectId", projectID}, {"uploadSessionId", uploadSessionID}, {"totalBytes", totalBytes}});
}

void ProgressTracker::UpdateProgress(std::string_view uploadSessionID,
                                     std::int64_t transferredBytes, std::string_view filename) {
  std::lock_guard lock(mu_);
  const auto it = activeTransfers_.find(uploadSessionID);
  if (it == activeTransfers_.end())
    return;
  TransferProgress& transfer = it->second;
  const auto now = now_();
  transfer.TransferredBytes = transferredBytes;

  if (const double sinceLast = seconds(now - transfer.LastUpdateTime);
      sinceLast > kSpeedUpdateIntervalSeconds) {
    const double instant =
        static_cast<double>(transfer.TransferredBytes - transfer.LastUpdateBytes) / sinceLast;
    if (transfer.SmoothedSpeed != 0) {
      transfer.SmoothedSpeed = kNewSpeedWeight * instant + kOldSpeedWeight * transfer.SmoothedSpeed;
    } else if (const double sinceStart = seconds(now - transfer.StartTime); sinceStart > 0) {
      transfer.SmoothedSpeed = static_cast<double>(transfer.TransferredBytes) / sinceStart;
    }
    transfer.LastUpdateTime = now;
    transfer.LastUpdateBytes = transfer.TransferredBytes;
  }

  ProgressEvent event;
  event.ProjectID = transfer.ProjectID;
  event.UploadSessionID = uploadSessionID;
  event.Filename = filename;
  event.BytesTransferred = transfer.TransferredBytes;
  event.TotalBytes = transfer.TotalBytes;
  event.Speed = transfer.SmoothedSpeed;
  if (transfer.TotalBytes > 0) {
    event.ProgressPercent = static_cast<double>(transfer.TransferredBytes) /
                            static_cast<double>(transfer.TotalBytes) * 100;
  }
  if (transfer.SmoothedSpeed > 0 && transfer.TransferredBytes < transfer.TotalBytes) {
    event.ETASeconds = static_cast<double>(transfer.TotalBytes - transfer.TransferredBytes) /
                       transfer.SmoothedSpeed;
  }
  events_.Emit("upload:progress", nlohmann::json(event));
}

void ProgressTracker::S3CompleteTransfer(std::string_view uploadSessionID) {
  std::lock_guard lock(mu_);
  const auto it = activeTransfers_.find(uploadSessionID);
  if (it == activeTransfers_.end())
    return;
  const TransferProgress& transfer = it->second;
  logCompletion("S3 upload", uploadSessionID, transfer, now_());
  events_.Emit("upload:s3complete", {{"projectId", transfer.ProjectID},
                                     {"uploadSessionId", uploadSessionID},
                                     {"totalBytes", transfer.TotalBytes}});
}

void ProgressTracker::CompleteTransfer(std::string_view uploadSessionID) {
  std::lock_guard lock(mu_);
  const auto it = activeTransfers_.find(uploadSessionID);
  if (it == activeTransfers_.end())
    return;
  logCompletion("Upload", uploadSessionID, it->second, now_());
  events_.Emit("upload:complete",
               {{"projectId", it->second.ProjectID}, {"uploadSessionId", uploadSessionID}});
  activeTransfers_.erase(it);
}

void ProgressTracker::FailTransfer(std::string_view uploadSessionID, const base::Error& err) {
  std::lock_guard lock(mu_);
  const auto it = activeTransfers_.find(uploadSessionID);
  if (it == activeTransfers_.end())
    return;
  events_.Emit("upload:error", {{"projectId", it->second.ProjectID},
                                {"uploadSessionId", uploadSessionID},
                                {"error", err.message()}});
  activeTransfers_.erase(it);
}

int ProgressTracker::GetActiveTransferCount() const {
  std::lock_guard lock(mu_);
  const int count = static_cast<int>(activeTransfers_.size());
  if (count > 0)
    base::Log("ProgressTracker: GetActiveTransferCount returning {} active transfers", count);
  return count;
}

ProgressTracker::TransferTable ProgressTracker::GetActiveTransfers() const {
  std::lock_guard lock(mu_);
  return activeTransfers_;
}

void ProgressTracker::EmitUploadStarted(std::string_view dest, std::string_view projectID,
                                        std::string_view uploadSessionID, std::int64_t totalFiles,
                                        std::int64_t totalSize) {
  events_.Emit("upload:started", {{"dest", dest},
                                  {"projectId", projectID},
                                  {"uploadSessionId", uploadSessionID},
                                  {"totalFiles", totalFiles},
                                  {"totalSize", totalSize}});
}

void ProgressTracker::EmitDownloadStarted(std::string_view projectID,
                                          std::string_view downloadSessionID,
                                          std::int64_t totalSize, int totalFiles) {
  {
    std::lock_guard lock(mu_);
    downloadStartTimes_.insert_or_assign(std::string(downloadSessionID), now_());
  }
  events_.Emit("download:started", {{"projectId", projectID},
                                    {"downloadSessionId", downloadSessionID},
                                    {"totalSize", totalSize},
                                    {"totalFiles", totalFiles}});
}

void ProgressTracker::EmitDownloadProgress(std::string_view projectID,
                                           std::string_view downloadSessionID,
                                           std::string_view filename, std::int64_t downloadedSize,
                                           std::int64_t totalSize, double speed,
                                           double etaSeconds) {
  events_.Emit("download:progress", {{"projectId", projectID},
                                     {"downloadSessionId", downloadSessionID},
                                     {"filename", filename},
                                     {"downloadedSize", downloadedSize},
                                     {"totalSize", totalSize},
                                     {"speed", speed},
                                     {"etaSeconds", etaSeconds}});
}

void ProgressTracker::EmitDownloadCompleteWithSession(std::string_view projectID,
                                                      std::string_view downloadSessionID,
                                                      std::string_view source,
                                                      std::string_view destinationPath) {
  if (const auto start = takeDownloadStart(downloadSessionID)) {
    base::Log("Download completed: session={}, duration={}, source={}", downloadSessionID,
              formatDuration(now_() - *start), source);
  }
  events_.Emit("download:complete", {{"projectId", projectID},
                                     {"downloadSessionId", downloadSessionID},
                                     {"source", source},
                                     {"destinationPath", destinationPath}});
}

void ProgressTracker::EmitDownloadComplete(std::string_view source, std::string_view dest) {
  events_.Emit("download:complete", {{"source", source}, {"dest", dest}});
}

void ProgressTracker::EmitDownloadErrorWithSession(std::string_view projectID,
                                                   std::string_view downloadSessionID,
                                                   std::string_view source,
                                                   const base::Error& err) {
  if (const auto start = takeDownloadStart(downloadSessionID)) {
    base::Log("Download failed: session={}, duration={}, error={}", downloadSessionID,
              formatDuration(now_() - *start), err.message());
  }
  events_.Emit("download:error", {{"projectId", projectID},
                                  {"downloadSessionId", downloadSessionID},
                                  {"source", source},
                                  {"error", err.message()}});
}

void ProgressTracker::EmitDownloadError(std::string_view source, const base::Error& err) {
  events_.Emit("download:error", {{"source", source}, {"error", err.message()}});
}

void ProgressTracker::EmitDownloadCancelledWithSession(std::string_view projectID,
                                                       std::string_view downloadSessionID,
                                                       std::string_view source) {
  nlohmann::json payload = {{"projectId", projectID},
                            {"downloadSessionId", downloadSessionID},
                            {"source", source},
                            {"message", "Download cancelled by user"}};
  if (const auto start = takeDownloadStart(downloadSessionID))
    payload["duration"] = seconds(now_() - *start);
  events_.Emit("download:cancelled", payload);
}

void ProgressTracker::EmitSyncComplete(std::string_view projectID, const nlohmann::json& result) {
  events_.Emit("sync:complete", {{"projectId", projectID}, {"result", result}});
}

void ProgressTracker::EmitSyncError(std::string_view projectID, std::string_view projectName,
                                    const base::Error& err) {
  events_.Emit("sync:error",
               {{"projectId", projectID}, {"projectName", projectName}, {"error", err.message()}});
}

std::optional<ProgressTracker::TimePoint> ProgressTracker::takeDownloadStart(
    std::string_view downloadSessionID) {
  std::lock_guard lock(mu_);
  const auto it = downloadStartTimes_.find(downloadSessionID);
  if (it == downloadStartTimes_.end())
    return std::nullopt;
  const TimePoint start = it->second;
  downloadStartTimes_.erase(it);
  return start;
}

}  // namespace cloud
