/*
 * Forwards each download call to one storage engine, which is the adapter's only state and is
 * shared by overlapping calls. A session operation wraps that engine in a progress downloader made
 * for the single call, so the call's reports travel through a callback nobody else sees. The
 * remaining operations go straight to the engine with no callback. Whatever status comes back is
 * returned as it is.
 */
#include "cloud/downloader_adapter.h"

#include <utility>

#include "cloud/s3/download/progress_downloader.h"

namespace cloud {
namespace {

// A session downloader over `engine` that reports to `reports`. The reports are the call's own,
// so the project and session the progress downloader names in each report are not needed; it
// still takes the session ID for its hidden file's name.
s3::ProgressDownloader sessionDownloader(s3::Downloader& engine, const DownloadReports& reports) {
  // Stays empty when the caller gave no progress function. Wrapping an empty std::function in the
  // lambda would make the callback look usable and throw std::bad_function_call at the first
  // report.
  s3::SessionProgressCallback callback;
  if (reports.progress) {
    // The function is captured by copy, so the callback does not depend on the caller's `reports`
    // object.
    callback = [progress = reports.progress](const std::string&, const std::string&,
                                             const std::string& label, std::int64_t downloaded,
                                             std::int64_t total, double speed, double secondsLeft) {
      // Drops the first two arguments and keeps the order of the rest: 50 of 200 bytes at 25 bytes
      // a second with 6 seconds left arrives as (label, 50, 200, 25, 6).
      progress(label, downloaded, total, speed, secondsLeft);
    };
  }
  return s3::ProgressDownloader(engine, std::move(callback));
}

}  // namespace

S3Downloader::S3Downloader(std::string endpoint) : engine_(std::move(endpoint)) {}

base::Status S3Downloader::DownloadWithProgress(const base::Context& ctx,
                                                std::string_view sessionID, std::string_view source,
                                                std::string_view destination,
                                                const api::S3Credentials& credentials,
                                                const DownloadReports& reports) {
  // The temporary progress downloader lives until the end of this statement, so it covers the
  // whole transfer and leaves nothing behind for the next call. The `{}` is the project ID, left
  // empty because the callback discards it.
  return sessionDownloader(engine_, reports)
      .DownloadWithProgress(ctx, {}, std::string(sessionID), std::string(source),
                            std::string(destination), credentials);
}

base::Status S3Downloader::DownloadFolderWithProgress(
    const base::Context& ctx, std::string_view sessionID, std::string_view source,
    std::string_view destination, const api::S3Credentials& credentials, std::int64_t totalSize,
    const DownloadReports& reports) {
  // `totalSize` is passed on unchecked, since zero or less has a meaning of its own: the total is
  // unknown.
  return sessionDownloader(engine_, reports)
      .DownloadFolderWithProgress(ctx, {}, std::string(sessionID), std::string(source),
                                  std::string(destination), credentials, totalSize);
}

base::Status S3Downloader::DownloadAsZipWithProgress(const base::Context& ctx,
                                                     std::string_view sessionID,
                                                     const std::vector<std::string>& sources,
                                                     std::string_view zipPath,
                                                     const api::S3Credentials& credentials,
                                                     const DownloadReports& reports) {
  // The archive path comes before the sources here, the reverse of this method's own parameter
  // order.
  return sessionDownloader(engine_, reports)
      .DownloadAsZipWithProgress(ctx, {}, std::string(sessionID), std::string(zipPath), sources,
                                 credentials);
}

base::Status S3Downloader::Download(const base::Context& ctx, std::string_view source,
                                    std::string_view destination,
                                    const api::S3Credentials& credentials) {
  return engine_.DownloadWithCallback(ctx, source, std::string(destination), credentials);
}

base::Status S3Downloader::DownloadAsZip(const base::Context& ctx,
                                         const std::vector<std::string>& sources,
                                         std::string_view destination,
                                         const api::S3Credentials& credentials) {
  // Unlike the session variant, the engine takes the sources first and the destination second.
  return engine_.DownloadAsZipWithCallback(ctx, sources, std::string(destination), credentials);
}

base::Status S3Downloader::DownloadFolder(const base::Context& ctx, std::string_view source,
                                          std::string_view destination,
                                          const api::S3Credentials& credentials) {
  return engine_.DownloadFolderWithCallback(ctx, source, std::string(destination), credentials);
}

}  // namespace cloud
