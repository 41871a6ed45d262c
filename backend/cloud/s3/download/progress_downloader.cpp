/*
 * Downloads a file, a folder or a ZIP archive for a session and turns the downloader's raw reports
 * into session reports. Each method first picks a free destination name, then passes the
 * downloader a reporter lambda, or an empty one when nobody listens. Files and archives are
 * fetched into a hidden temporary and go through placeFinished; folders are written straight to
 * their chosen path. A last report is sent only after the download has succeeded, so a failed one
 * ends with its error alone.
 */
#include "cloud/s3/download/progress_downloader.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "cloud/s3/download/download_trackers.h"
#include "storage/url.h"
#include "utils/filepath.h"
#include "utils/partial_file.h"
#include "utils/place_file.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;

constexpr auto kForwardInterval = std::chrono::milliseconds(100);

// The hidden name a download is written under until it is complete. The session ID keeps it apart
// from other sessions' downloads; the destination's name is cut where the whole would exceed the
// file system's limit, so that any name legal as a destination can be downloaded.
std::string temporaryBeside(const std::string& destination, const std::string& sessionID) {
  return (fs::path(destination).parent_path() /
          utils::FitName(fmt::format(".download_{}_", sessionID), utils::BaseName(destination), ""))
      .string();
}

// Gives -1 when the size cannot be read. Callers then leave out the final report but still return
// success, since the file is already in place; an empty file still reports 0 of 0.
std::int64_t sizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

ProgressDownloader::ProgressDownloader(Downloader& downloader, SessionProgressCallback callback)
    : downloader_(downloader), callback_(std::move(callback)) {}

base::Result<std::string> ProgressDownloader::placeFinished(utils::PartialFile& temporary,
                                                            const std::string& destination,
                                                            std::string_view what) {
  // The result holds the path really used, which can differ from `destination` if that name was
  // taken during the download. Callers must use it from here on.
  auto placed = utils::MoveNoReplace(temporary.path(), destination);
  if (!placed)
    return base::Fail(base::Wrap(what, placed.error()));
  // Only after the move: until the commit the PartialFile still owns the hidden file and removes
  // it on an early return.
  temporary.commit();
  return placed;
}

base::Status ProgressDownloader::DownloadWithProgress(const base::Context& ctx,
                                                      const std::string& projectID,
                                                      const std::string& sessionID,
                                                      const std::string& source,
                                                      const std::string& destination,
                                                      const api::S3Credentials& credentials) {
  base::Log("ProgressDownloader.DownloadWithProgress called for: {}", source);
  base::Log("ProgressCallback is nil: {}", !callback_);
  const std::string unique = utils::GenerateUniqueFilename(destination);
  std::error_code ec;
  const fs::path folder = fs::path(unique).parent_path();
  // A bare file name has no parent path. Skipping the call then leaves `ec` clear, so the check
  // below passes.
  if (!folder.empty())
    fs::create_directories(folder, ec);
  if (ec) {
    return base::Fail(base::Wrap("failed to create directory",
                                 base::SystemError("mkdir", folder.string(), ec.value())));
  }
  // Named after `unique`, so it lies in the folder made above and the final move stays within that
  // folder.
  utils::PartialFile temporary(temporaryBeside(unique, sessionID));

  const std::string label = utils::BaseName(source);
  // Guards `tracker` and `lastForwarded`, since reports can come from more than one thread.
  std::mutex mu;
  SingleFileProgressTracker tracker;
  auto lastForwarded = std::chrono::steady_clock::now();
  // The lambda refers to locals of this call, so the downloader must not run it after returning.
  FileProgressCallback reporter;
  if (callback_) {
    reporter = [&](std::int64_t downloaded, std::int64_t total, double speed) {
      SingleFileProgressTracker::Estimate estimate;
      {
        const std::lock_guard lock(mu);
        // Fed with every report, including those dropped below, so the average speed rests on all
        // samples.
        estimate = tracker.UpdateProgress(downloaded, total, speed);
        const auto now = std::chrono::steady_clock::now();
        // With the last forward at 0 ms, a report of 5 of 10 MB at 60 ms is dropped, while 10 of
        // 10 MB at 60 ms goes through. A drop leaves `lastForwarded` alone, so the next report at
        // 110 ms passes.
        if (now - lastForwarded < kForwardInterval && downloaded != total)
          return;
        lastForwarded = now;
      }
      // Called with the lock released, so a slow callback does not hold up the tracker. Two calls
      // can therefore overlap.
      callback_(projectID, sessionID, label, downloaded, total, estimate.averageSpeed,
                estimate.secondsLeft);
    };
  }
  if (auto got =
          downloader_.DownloadWithCallback(ctx, source, temporary.path(), credentials, reporter);
      !got) {
    return got;
  }
  auto placed = placeFinished(temporary, unique, "failed to move downloaded file");
  if (!placed)
    return base::Fail(placed.error());
  // Uses the size on disk at the path where the file ended up, while the label stays the source's
  // name even if the file was renamed.
  if (const std::int64_t size = sizeOf(*placed); callback_ && size >= 0)
    callback_(projectID, sessionID, label, size, size, 0, 0);
  return {};
}

base::Status ProgressDownloader::DownloadFolderWithProgress(
    const base::Context& ctx, const std::string& projectID, const std::string& sessionID,
    const std::string& source, const std::string& destination,
    const api::S3Credentials& credentials, std::int64_t totalSize) {
  base::Log("ProgressDownloader.DownloadFolderWithProgress called for: {}", source);
  base::Log("ProgressCallback is nil: {}", !callback_);
  const std::string unique = utils::GenerateUniqueDownloadPath(destination, true);
  base::Log("Scanning folder to determine files to download...");
  FolderProgressTracker tracker(totalSize);
  if (totalSize > 0)
    base::Log("Using provided total size: {} bytes", totalSize);
  else
    base::Log("No total size provided, will calculate as files are discovered");

  FolderProgressCallback reporter;
  if (callback_) {
    reporter = [&](const std::string& file, std::int64_t downloaded, std::int64_t total, double) {
      // Files join the tracker with their first report that carries a size; one reported with
      // total 0 is not added.
      if (!tracker.HasFile(file) && total > 0) {
        base::Log("Adding file to tracker: {} (size: {} bytes)", file, total);
        tracker.AddFile(file, total);
      }
      const FolderProgressTracker::Totals totals = tracker.UpdateProgress(file, downloaded);
      // Logs only the middle of a file, not its start or end; the check on `totals.total` also
      // keeps the percentage from dividing by zero.
      if (downloaded > 0 && downloaded < total && totals.total > 0) {
        base::Log("Progress: {} - {}/{} bytes ({:.1f}% of total)", file, totals.downloaded,
                  totals.total,
                  static_cast<double>(totals.downloaded) / static_cast<double>(totals.total) * 100);
      }
      if (!totals.forward)
        return;
      // With 40 of 100 MB done at 20 MB/s, 60 / 20 gives 3 seconds. The second condition keeps the
      // result from going negative when the files add up to more than the total given by the
      // caller.
      const double left =
          totals.averageSpeed > 0 && totals.downloaded < totals.total
              ? static_cast<double>(totals.total - totals.downloaded) / totals.averageSpeed
              : 0;
      base::Log("Emitting progress: downloaded={}, total={}, speed={:.0f}", totals.downloaded,
                totals.total, totals.averageSpeed);
      callback_(projectID, sessionID, "Downloading " + file, totals.downloaded, totals.total,
                totals.averageSpeed, left);
    };
  }
  if (auto got = downloader_.DownloadFolderWithCallback(ctx, source, unique, credentials, reporter);
      !got) {
    return got;
  }
  // These figures come from the tracker, not from the disk, so they continue the sums of the
  // earlier reports.
  if (callback_) {
    callback_(projectID, sessionID, "Folder download complete", tracker.TotalDownloaded(),
              tracker.TotalSize(), 0, 0);
  }
  return {};
}

base::Status ProgressDownloader::DownloadAsZipWithProgress(const base::Context& ctx,
                                                           const std::string& projectID,
                                                           const std::string& sessionID,
                                                           const std::string& zipPath,
                                                           const std::vector<std::string>& sources,
                                                           const api::S3Credentials& credentials) {
  const std::string unique = utils::GenerateUniqueFilename(zipPath);
  utils::PartialFile temporary(temporaryBeside(unique, sessionID));
  const std::string label = "Creating ZIP archive";
  // Announces the archive before any byte count is known, hence 0 of 0.
  if (callback_)
    callback_(projectID, sessionID, label, 0, 0, 0, 0);
  FileProgressCallback reporter;
  if (callback_) {
    // Passes the downloader's own speed on without a tracker, and gives no estimate of the time
    // left.
    reporter = [&](std::int64_t downloaded, std::int64_t total, double speed) {
      callback_(projectID, sessionID, label, downloaded, total, speed, 0);
    };
  }
  if (auto got = downloader_.DownloadAsZipWithCallback(ctx, sources, temporary.path(), credentials,
                                                       reporter);
      !got) {
    return got;
  }
  auto placed = placeFinished(temporary, unique, "failed to move ZIP file");
  if (!placed)
    return base::Fail(placed.error());
  // Measures the finished archive itself, so the figure need not match the totals reported while
  // it was being made.
  if (const std::int64_t size = sizeOf(*placed); callback_ && size >= 0)
    callback_(projectID, sessionID, "ZIP archive complete", size, size, 0, 0);
  return {};
}

}  // namespace s3
