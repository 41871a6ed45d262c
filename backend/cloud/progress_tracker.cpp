/*
 * Keeps the progress figures of running transfers in registry records and reports each change as a
 * named event. For uploads, a call looks up the record under the lock, updates or reads it, and
 * emits before unlocking; the final call also removes the record, so later reports find nothing
 * and stop. Downloads differ: their progress and end events go out even without a record, the
 * speed comes from the caller, and the record mainly supplies the start time for the duration. The
 * remaining emitters just build a payload and send it.
 */
#include "cloud/progress_tracker.h"

#include <utility>

#include "base/log.h"
#include "cloud/progress_format.h"

namespace cloud {
namespace {

// The speed estimate moves at most this often, and this far towards the newest measurement.
constexpr double kSpeedUpdateIntervalSeconds = 0.5;
// The two weights add up to 1, so a steady speed stays where it is and the estimate otherwise
// lands between the old speed and the new measurement.
constexpr double kNewSpeedWeight = 0.1;
constexpr double kOldSpeedWeight = 0.9;

// Keeps the fraction: 1500 ms gives 1.5.
double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// "<what> completed: session=..., duration=..., size=... bytes, speed=..." for an upload that
// ends at `now`.
void logCompletion(std::string_view what, const TransferRecord& upload,
                   std::chrono::steady_clock::time_point now) {
  // The speed logged here is the average over the whole transfer, total size divided by elapsed
  // time, not the smoothed estimate. With zero elapsed time the floating-point division gives
  // +Inf, or NaN for a total of 0, which formatSpeed can print.
  const auto elapsed = now - upload.tracker.StartTime;
  const std::int64_t total = upload.bytesTotal;
  base::Log("{} completed: session={}, duration={}, size={} bytes, speed={}", what,
            upload.sessionID, formatDuration(elapsed), total,
            formatSpeed(static_cast<double>(total) / seconds(elapsed)));
}

}  // namespace

// The JSON library finds this overload by argument type when UpdateProgress converts its event.
// The double members stay floats in the JSON, so 50 percent is sent as 50.0.
void to_json(nlohmann::json& j, const ProgressEvent& event) {
  j = nlohmann::json{
      {"projectId", event.ProjectID},   {"uploadSessionId", event.UploadSessionID},
      {"filename", event.Filename},     {"bytesTransferred", event.BytesTransferred},
      {"totalBytes", event.TotalBytes}, {"progressPercent", event.ProgressPercent},
      {"speed", event.Speed},           {"etaSeconds", event.ETASeconds},
  };
}

ProgressTracker::ProgressTracker(EventSink& events, TransferRegistry& registry, Clock now)
    : events_(events), registry_(registry), now_(std::move(now)) {}

void ProgressTracker::StartTransfer(std::string_view uploadSessionID, std::string_view projectID,
                                    std::int64_t totalBytes) {
  std::lock_guard lock(mu_);
  auto upload = registry_.Find(uploadSessionID, TransferKind::kUpload);
  // A record already opened for this session and project is reused, keeping whatever else it
  // holds. A missing one, or one that belongs to another project, leads to a new record.
  if (!upload || upload->projectID != projectID) {
    upload = registry_.Add(TransferKind::kUpload, std::string(uploadSessionID),
                           std::string(projectID), base::Context());
  }
  const auto now = now_();
  upload->bytesTotal = totalBytes;
  upload->bytesDone = 0;
  // Assigns the whole state, so the members not named here return to their initial values. A
  // restarted session therefore does not inherit the speed or byte baseline of its earlier run.
  upload->tracker = {.StartTime = now, .LastUpdateTime = now};
  // The count is taken after the record was found or added, so it includes this upload.
  base::Log(
      "ProgressTracker: Started tracking transfer {} for project {} (total: {} bytes). Active "
      "transfers: {}",
      uploadSessionID, projectID, totalBytes, trackedUploads());
  events_.Emit(
      "upload:started",
      {{"projectId", projectID}, {"uploadSessionId", uploadSessionID}, {"totalBytes", totalBytes}});
}

void ProgressTracker::UpdateProgress(std::string_view uploadSessionID,
                                     std::int64_t transferredBytes, std::string_view filename) {
  std::lock_guard lock(mu_);
  const auto upload = registry_.Find(uploadSessionID, TransferKind::kUpload);
  // Covers uploads that have already completed, failed or been removed from the registry: a late
  // report changes nothing and emits nothing.
  if (!upload)
    return;
  TrackerState& state = upload->tracker;
  const auto now = now_();
  upload->bytesDone = transferredBytes;
  const std::int64_t total = upload->bytesTotal;

  // The comparison is strict, so at exactly 0.5 s the speed stays put. Calls in between leave the
  // baseline alone, so their bytes count in the next measurement: with a call every 0.2 s, the
  // third one measures over 0.6 s.
  if (const double sinceLast = seconds(now - state.LastUpdateTime);
      sinceLast > kSpeedUpdateIntervalSeconds) {
    const double instant =
        static_cast<double>(transferredBytes - state.LastUpdateBytes) / sinceLast;
    // A speed of 0 means there is no estimate yet. With 1000 bytes after 1 s, the average since
    // the start gives 1000 B/s; with 3000 bytes one second later, the instant speed is 2000 and
    // the estimate becomes 0.1 * 2000 + 0.9 * 1000 = 1100.
    if (state.SmoothedSpeed != 0) {
      state.SmoothedSpeed = kNewSpeedWeight * instant + kOldSpeedWeight * state.SmoothedSpeed;
    } else if (const double sinceStart = seconds(now - state.StartTime); sinceStart > 0) {
      state.SmoothedSpeed = static_cast<double>(transferredBytes) / sinceStart;
    }
    // Time and byte count must move together, because the next instant speed divides the
    // difference of one by the difference of the other.
    state.LastUpdateTime = now;
    state.LastUpdateBytes = transferredBytes;
  }

  ProgressEvent event;
  event.ProjectID = upload->projectID;
  event.UploadSessionID = uploadSessionID;
  event.Filename = filename;
  event.BytesTransferred = transferredBytes;
  event.TotalBytes = total;
  event.Speed = state.SmoothedSpeed;
  // Avoids dividing by zero; the event keeps its default of 0 percent. The result is not capped,
  // so a count above the total reads as more than 100.
  if (total > 0) {
    event.ProgressPercent =
        static_cast<double>(transferredBytes) / static_cast<double>(total) * 100;
  }
  // Needs a positive speed, so neither a missing estimate nor a negative one produces a time. With
  // 3000 of 12000 bytes done at 1100 B/s, about 8.2 s remain.
  if (state.SmoothedSpeed > 0 && transferredBytes < total) {
    event.ETASeconds = static_cast<double>(total - transferredBytes) / state.SmoothedSpeed;
  }
  events_.Emit("upload:progress", nlohmann::json(event));
}

// Reports the end of the storage part only and leaves the record in place, so that
// CompleteTransfer or FailTransfer can still find it and send the closing event.
void ProgressTracker::S3CompleteTransfer(std::string_view uploadSessionID) {
  std::lock_guard lock(mu_);
  const auto upload = registry_.Find(uploadSessionID, TransferKind::kUpload);
  if (!upload)
    return;
  logCompletion("S3 upload", *upload, now_());
  // load() hands the JSON builder a plain integer.
  events_.Emit("upload:s3complete", {{"projectId", upload->projectID},
                                     {"uploadSessionId", uploadSessionID},
                                     {"totalBytes", upload->bytesTotal.load()}});
}

// Log, event and removal happen under one lock, so no other upload operation of this class can
// slip an event in after "upload:complete" for the same record. A second call finds no record and
// does nothing.
void ProgressTracker::CompleteTransfer(std::string_view uploadSessionID) {
  std::lock_guard lock(mu_);
  const auto upload = registry_.Find(uploadSessionID, TransferKind::kUpload);
  if (!upload)
    return;
  logCompletion("Upload", *upload, now_());
  events_.Emit("upload:complete",
               {{"projectId", upload->projectID}, {"uploadSessionId", uploadSessionID}});
  registry_.Remove(upload);
}

void ProgressTracker::FailTransfer(std::string_view uploadSessionID, const base::Error& err) {
  std::lock_guard lock(mu_);
  const auto upload = registry_.Find(uploadSessionID, TransferKind::kUpload);
  if (!upload)
    return;
  // The project ID comes from the record, which is why the event is built before the record is
  // removed.
  events_.Emit("upload:error", {{"projectId", upload->projectID},
                                {"uploadSessionId", uploadSessionID},
                                {"error", err.message()}});
  registry_.Remove(upload);
}

int ProgressTracker::GetActiveTransferCount() const {
  std::lock_guard lock(mu_);
  // trackedUploads takes no lock itself, so the count and the log line below rely on the one held
  // here.
  const int count = static_cast<int>(trackedUploads());
  if (count > 0)
    base::Log("ProgressTracker: GetActiveTransferCount returning {} active transfers", count);
  return count;
}

// Copies under the lock that StartTransfer and UpdateProgress also hold, so the byte count and
// speed of an entry come from the same update. The table is ordered by session ID.
ProgressTracker::TransferTable ProgressTracker::GetActiveTransfers() const {
  std::lock_guard lock(mu_);
  TransferTable table;
  for (const auto& upload : registry_.All(TransferKind::kUpload)) {
    const TrackerState& state = upload->tracker;
    table.emplace(upload->sessionID, TransferProgress{.ProjectID = upload->projectID,
                                                      .SessionID = upload->sessionID,
                                                      .TotalBytes = upload->bytesTotal,
                                                      .TransferredBytes = upload->bytesDone,
                                                      .StartTime = state.StartTime,
                                                      .LastUpdateTime = state.LastUpdateTime,
                                                      .LastUpdateBytes = state.LastUpdateBytes,
                                                      .SmoothedSpeed = state.SmoothedSpeed});
  }
  return table;
}

// Counts every record of the upload kind, including one opened elsewhere for which StartTransfer
// has not run yet. Locking mu_ here would deadlock, since the callers already hold it and it is
// not recursive.
std::size_t ProgressTracker::trackedUploads() const {
  return registry_.All(TransferKind::kUpload).size();
}

// Shares its event name with StartTransfer but not its fields: the size is "totalSize" here and
// "totalBytes" there. It opens no record, so it does not make an upload tracked.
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
    // The inner block ends the lock before the event is emitted.
    std::lock_guard lock(mu_);
    auto download = registry_.Find(downloadSessionID, TransferKind::kDownload);
    // Looks at the session ID alone; unlike StartTransfer, it does not compare the project of a
    // record it finds.
    if (!download) {
      download = registry_.Add(TransferKind::kDownload, std::string(downloadSessionID),
                               std::string(projectID), base::Context());
    }
    download->bytesTotal = totalSize;
    download->filesTotal = totalFiles;
    download->tracker.StartTime = now_();
    // Marks StartTime as valid. Without this flag takeDownloadStart reports no start time, even
    // though the record exists.
    download->tracker.DownloadStarted = true;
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
  // Touches only the record's counters and not its tracker state, which is what mu_ guards, so no
  // tracker lock is taken. The total is overwritten too, so a caller may correct it as the
  // download proceeds.
  if (const auto download = registry_.Find(downloadSessionID, TransferKind::kDownload)) {
    download->bytesDone = downloadedSize;
    download->bytesTotal = totalSize;
  }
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
  // The record is gone before the event leaves, so a receiver that counts active downloads at that
  // moment no longer finds this one. Without a start time only the log line is skipped.
  if (const auto start = takeDownloadStart(downloadSessionID)) {
    base::Log("Download completed: session={}, duration={}, source={}", downloadSessionID,
              formatDuration(now_() - *start), source);
  }
  events_.Emit("download:complete", {{"projectId", projectID},
                                     {"downloadSessionId", downloadSessionID},
                                     {"source", source},
                                     {"destinationPath", destinationPath}});
}

// Has no session ID, so it cannot find or remove a record; a download that has one must end
// through the form with a session.
void ProgressTracker::EmitDownloadComplete(std::string_view source, std::string_view dest) {
  events_.Emit("download:complete", {{"source", source}, {"dest", dest}});
}

void ProgressTracker::EmitDownloadErrorWithSession(std::string_view projectID,
                                                   std::string_view downloadSessionID,
                                                   std::string_view source,
                                                   const base::Error& err) {
  // Ends the session like a completion does: the record is removed first, and the event follows
  // whether or not a start time was known.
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
  // Built before the lookup because "duration" is optional: the key is added only when a start
  // time exists, and is otherwise absent rather than 0.
  nlohmann::json payload = {{"projectId", projectID},
                            {"downloadSessionId", downloadSessionID},
                            {"source", source},
                            {"message", "Download cancelled by user"}};
  if (const auto start = takeDownloadStart(downloadSessionID))
    payload["duration"] = seconds(now_() - *start);
  events_.Emit("download:cancelled", payload);
}

// The result is nested unchanged under its own key, so its fields cannot clash with "projectId".
void ProgressTracker::EmitSyncComplete(std::string_view projectID, const nlohmann::json& result) {
  events_.Emit("sync:complete", {{"projectId", projectID}, {"result", result}});
}

void ProgressTracker::EmitSyncError(std::string_view projectID, std::string_view projectName,
                                    const base::Error& err) {
  events_.Emit("sync:error",
               {{"projectId", projectID}, {"projectName", projectName}, {"error", err.message()}});
}

// Finds and removes the record in one locked step, so when two ending calls for a session race,
// only one of them gets the start time and computes a duration.
std::optional<ProgressTracker::TimePoint> ProgressTracker::takeDownloadStart(
    std::string_view downloadSessionID) {
  std::lock_guard lock(mu_);
  const auto download = registry_.Find(downloadSessionID, TransferKind::kDownload);
  if (!download)
    return std::nullopt;
  // Removal comes before the flag test so that a download that was registered but never started is
  // dropped as well. The record is read again afterwards, so the local handle must keep it alive
  // past Remove.
  registry_.Remove(download);
  if (!download->tracker.DownloadStarted)
    return std::nullopt;
  return download->tracker.StartTime;
}

}  // namespace cloud
