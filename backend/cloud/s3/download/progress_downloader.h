#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/download/downloader.h"
#include "utils/partial_file.h"

namespace s3 {

// Receives a download session's reports: the project and session, a label (the file's name,
// "Downloading <file>", "Creating ZIP archive", ...), bytes so far and in all, the smoothed speed
// in bytes a second and the seconds left (0 when unknown).
using SessionProgressCallback = std::function<void(
    const std::string& projectID, const std::string& sessionID, const std::string& label,
    std::int64_t downloaded, std::int64_t total, double speedBps, double secondsLeft)>;

// The downloads of one download session, over the shared Downloader: a file, a folder or several
// items as a ZIP archive. Nothing on disk is overwritten: the destination takes the next free name
// ("report (1).pdf") when its own is taken, and a file or archive is downloaded into a hidden
// ".download_<session>_<name>" beside it (the name cut to keep within 255 bytes) and moved into
// place only once complete (taking the next free name again if one appeared meanwhile); the hidden
// file is gone after success and failure. Reports are smoothed and passed on at most every 100 ms
// (always when a download reaches its total), and each download ends with a final report. Errors of
// the downloads come back unchanged.
//
// Threads: the reports come from the engine's report threads while the bytes arrive (never from
// the transport's event-loop thread, which only counts them) and from the thread that ran a file
// for its last report; the callback may run on several at once for a folder. The smoothing, the
// "Progress: ..." lines and the callback all run there. One object serves one session and may be
// used from one thread at a time.
class ProgressDownloader {
 public:
  // `downloader` must outlive this object. `callback` may be empty.
  ProgressDownloader(Downloader& downloader, SessionProgressCallback callback);

  base::Status DownloadWithProgress(const base::Context& ctx, const std::string& projectID,
                                    const std::string& sessionID, const std::string& source,
                                    const std::string& destination,
                                    const api::S3Credentials& credentials);

  // `totalSize` ≤ 0: unknown, summed from the files as they report.
  base::Status DownloadFolderWithProgress(const base::Context& ctx, const std::string& projectID,
                                          const std::string& sessionID, const std::string& source,
                                          const std::string& destination,
                                          const api::S3Credentials& credentials,
                                          std::int64_t totalSize);

  base::Status DownloadAsZipWithProgress(const base::Context& ctx, const std::string& projectID,
                                         const std::string& sessionID, const std::string& zipPath,
                                         const std::vector<std::string>& sources,
                                         const api::S3Credentials& credentials);

 private:
  // Moves the finished `temporary` into `destination` (or the next free name) and commits it:
  // "<what>: %w", the temporary then left to its owner to remove.
  static base::Result<std::string> placeFinished(utils::PartialFile& temporary,
                                                 const std::string& destination,
                                                 std::string_view what);

  Downloader& downloader_;
  const SessionProgressCallback callback_;
};

}  // namespace s3
