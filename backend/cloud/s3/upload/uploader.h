#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/task_manager.h"
#include "cloud/s3/shared/client_options.h"
#include "cloud/s3/shared/report_ticker.h"
#include "cloud/s3/upload/memory_limiter.h"
#include "cloud/s3/upload/path_manager.h"
#include "cloud/s3/upload/token_bucket.h"
#include "cloud/s3/upload/upload_callbacks.h"
#include "cloud/s3/upload/upload_progress.h"
#include "cloud/s3/upload/upload_retry.h"
#include "cloud/s3/upload/upload_session.h"
#include "cloud/s3/upload/upload_strategy.h"
#include "storage/client.h"
#include "storage/url.h"

namespace s3 {

// The upload engine: puts a local file, or every file under a local folder, into a bucket. A
// folder goes one of three ways by the number and sizes of its files: one storage client shared
// by all files, a client of its own for each file, or the small files over a shared client first
// and then the large ones over their own. Every file is one multipart put of the storage layer,
// with part size and parts in flight chosen by its size, the processors and the memory estimate,
// retried with back-off when it failed for a reason worth retrying. A file written to while it
// goes up fails without a retry and leaves the object at its key as it was: a file of one part
// is read whole and checked before it is sent, a larger one before its multipart upload is
// completed.
//
// Threads: Upload may be called from several threads at once. The files of a folder run as tasks
// on the shared task manager (`tasks`), at most as many at once as it has places across all
// uploads; a memory budget (2 GiB of part buffers) and a start rate (100 file attempts a second,
// bursts of 200) are shared by every upload of this engine. Each upload's progress is its own.
//
// Progress: the transport's event-loop thread only adds the bytes it sent to each file's atomic
// count. Each Upload call has a report thread of its own that turns the counts into the progress
// callback's calls and the "Upload progress" lines every 100 ms; each file's last count is
// reported by the thread that ran the file once its put is over, so the run ends at its total.
// The callback runs on one of those threads at a time (UploadProgress serialises it), and a
// callback that is slow holds up no transfer of the process, only the next reports.
//
// Cancellation: cancelling an Upload's Context stops it promptly: no file starts after it, the
// parts in flight end within milliseconds and started multipart uploads are aborted on the
// server. A folder upload then returns "upload cancelled by user" at once, while the file tasks
// that were running finish ending on the task manager (they hold what they use).
//
// Ownership: destroying the engine waits for the file tasks it handed to `tasks` that are still
// ending (after a cancelled Upload returned), and for nothing else on `tasks`. `tasks` and
// `pathManager` (which may be null) must outlive the engine.
class Uploader {
 public:
  Uploader(std::string endpoint, const PathManager* pathManager, base::TaskManager& tasks);
  ~Uploader();
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Uploads `source` (a local file or folder) to `destination` ("s3://bucket/key-or-prefix"),
  // signing with `credentials`, whose endpoint, when set, replaces the engine's. A file whose
  // destination ends with "/" lands under its own name there; a folder's files land under the
  // destination with their relative paths, each folder name replaced by its label (FolderLabels:
  // unique among its siblings), so no two files share a key.
  //
  // Of a folder, regular files and links to them go up. Named pipes, sockets and devices are
  // skipped with a line naming them, as are links that lead nowhere or back up the tree. A folder
  // with an entry that cannot be read (permission denied, an I/O error) fails before any byte is
  // sent: "cannot read the whole folder, nothing was uploaded: <the first three errors>[; and <n>
  // more]". A file that is not a regular file fails at once ("open <path>: not a regular file").
  // Returns when the upload is over; callbacks.storageComplete is called just before, on success
  // only.
  base::Status Upload(const base::Context& ctx, std::string_view source,
                      std::string_view destination, const api::S3Credentials& credentials,
                      const UploadCallbacks& callbacks = {});

  // The folder's total size: every entry that is not a folder, symbolic links not followed and
  // counted with their own size. The first error stops the walk.
  static base::Result<std::int64_t> calculateDirectorySize(std::string_view path);

  // One file with retries: each attempt gets `retry.Timeout`, and a failure worth retrying is
  // tried again after a back-off, up to `retry.MaxRetries` times. Every upload runs it with the
  // default settings and a time-out that follows the file's size; tests shorten the back-off.
  // The file's counts are reported to `progress` by `reports` while it goes up.
  base::Status uploadFileWithRetryConfig(const base::Context& ctx, const std::string& source,
                                         storage::StorageUrl destination,
                                         const storage::Client& client, UploadProgress& progress,
                                         ReportTicker& reports, const RetryConfig& retry);

 private:
  struct Run;
  struct FileTask;

  base::Status upload(const std::shared_ptr<Run>& run, std::string_view destination);
  base::Status uploadSingleFile(const Run& run, storage::StorageUrl destination);
  base::Status uploadDirectory(const std::shared_ptr<Run>& run,
                               const storage::StorageUrl& destination);
  base::Status uploadFolderRun(const std::shared_ptr<Run>& run, std::vector<FileTask> files,
                               const storage::StorageUrl& destination, bool separateClients);
  base::Status uploadFolderFile(const Run& run, UploadSession& session,
                                std::shared_ptr<const storage::Client> client,
                                const std::string& path, const storage::StorageUrl& destination);
  base::Status uploadWithHybridApproach(const std::shared_ptr<Run>& run,
                                        std::vector<FileTask> files,
                                        const storage::StorageUrl& destination);
  base::Status uploadFileWithRetry(const base::Context& ctx, const std::string& source,
                                   storage::StorageUrl destination, const storage::Client& client,
                                   UploadProgress& progress, ReportTicker& reports);
  base::Status uploadFileWithClient(const base::Context& ctx, const std::string& source,
                                    storage::StorageUrl destination, const storage::Client& client,
                                    UploadProgress& progress, ReportTicker& reports);

  const std::string endpoint_;
  const PathManager* const pathManager_;
  base::TaskManager& tasks_;
  MemoryLimiter memoryLimiter_;
  TokenBucket rateLimiter_;
  // Counts the file tasks of every run, so that the destructor can wait for them.
  const std::shared_ptr<base::RunWaiter> tasksInFlight_ = std::make_shared<base::RunWaiter>();
};

}  // namespace s3
