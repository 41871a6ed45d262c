#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "api/files.h"
#include "api/keyed_table.h"
#include "api/projects.h"
#include "api/upload_sessions.h"
#include "base/context.h"
#include "base/error.h"
#include "base/task_group.h"
#include "cloud/api_client.h"
#include "cloud/credential_manager.h"
#include "cloud/engines.h"
#include "cloud/event_sink.h"
#include "cloud/folder_manager.h"
#include "cloud/path_manager.h"
#include "cloud/progress_tracker.h"
#include "cloud/project_cache.h"
#include "cloud/sync_manager.h"
#include "cloud/transfer_registry.h"

namespace cloud {

// One page of a project folder's files as the storage lists them.
struct S3FileListResult {
  std::vector<api::FileInfo> Files;
  std::string NextToken;  // the key the next page starts after; empty when none follows
  bool IsTruncated = false;
};

// Makes the upload engine for a storage endpoint.
using UploaderFactory =
    std::function<base::Result<std::unique_ptr<Uploader>>(const std::string& endpoint)>;
// Makes the download engine for a storage endpoint.
using DownloaderFactory =
    std::function<base::Result<std::unique_ptr<Downloader>>(const std::string& endpoint)>;

// What a coordinator is built with besides the event sink and the service client. The defaults are
// the program's; tests shorten the sync scheduler's waits and bring engines of their own.
struct CloudManagerOptions {
  SyncSchedule syncSchedule = {};
  // Called once, by the first upload, with its project's endpoint. Empty: the storage layer's
  // engine (S3Uploader) over the shared task manager, which must exist by then.
  UploaderFactory makeUploader = {};
  // Called once, by the first download, with its project's endpoint. Empty: the storage layer's
  // engine (S3Downloader).
  DownloaderFactory makeDownloader = {};
};

// The transfer coordinator: the one object through which the page's operations reach uploads,
// downloads, listings and syncs. It owns the per-project credential and project caches, the
// progress tracker that reports to the page, folder registration and the sync manager, and holds
// the upload and download engines and the lister through their interfaces (engines.h). Each
// upload and download session has one record in its transfer registry (transfer_registry.h): its
// token, credentials, counters and phase, read by the cancels, the count and the tracker alike.
//
// Threads: every public member may be called from any thread at once. The engines and the lister
// are each made on first use, exactly once, and kept for every later use in any project: the
// endpoint of the first project that needs one serves the credentials that name no endpoint of
// their own. Each transfer runs as a background task of its own and reports under its own session.
//
// Cancellation: each upload has its own token, a child of the one StartUpload was given (the
// application's). Cancelling the session ends that upload alone; the application's end ends them
// all, and those are recorded on the service as failed.
//
// Lifetime: the credential refresher runs from construction until the application's token ends or
// the coordinator is destroyed. Destruction ends the transfers still running and waits for them,
// for the upload engine's tasks, for the refresher and for a running sync scheduler.
class CloudManager {
 public:
  // NewCloudManager: builds the caches, the tracker (emitting through `events`), the folder and
  // sync managers, and starts the credential refresher under `appContext`. The sync scheduler is
  // not started. `events` must outlive the coordinator.
  CloudManager(EventSink& events, const base::Context& appContext,
               std::shared_ptr<const APIClient> apiClient, CloudManagerOptions options = {});
  CloudManager(const CloudManager&) = delete;
  CloudManager& operator=(const CloudManager&) = delete;

  // Uploads in progress: from their session's creation until their last event.
  int GetActiveTransferCount() const;

  // Starts uploading the local file or folder `sourcePath` into the project, under
  // `subfolderPath` (folder names separated by "/"; "" or "Root" for the top), and returns once
  // the service has the session and the transfer runs in the background under a child of `ctx`.
  // The page hears "upload:started" twice (short, then with the destination), progress, and
  // "upload:s3complete" then "upload:complete", or "upload:error". On success the service's
  // session is completed and a folder's records are registered; on failure the session is failed
  // with the error in its meta. Errors, in the order of the steps: "project ID is required", the
  // project cache's error, the engine factory's error, "failed to access source: <cause>",
  // "failed to count files in directory: <cause>", "failed to create upload session: <cause>",
  // "failed to get S3 credentials: <cause>" (the session is then failed and the page has had
  // "upload:error").
  base::Status StartUpload(const base::Context& ctx, std::string_view sourcePath,
                           std::string_view projectID, std::string_view subfolderPath);
  // The project's upload sessions as the service lists them. Error: "API client not initialized",
  // or the service's.
  base::Result<std::vector<api::UploadSession>> GetProjectUploadSessions(
      const base::Context& ctx, std::string_view projectID);
  // Cancels the session on the service, then stops its upload if it runs here, and the page hears
  // "upload:error" with "cancelled by user" and nothing more of that session: the stopped upload
  // neither completes nor fails the session on the service, nor registers folders. Once the
  // upload's files are all in storage and its session is being completed, it can no longer be
  // cancelled: the page hears "upload:complete" shortly. Errors: "API client not initialized",
  // "upload <id> is finishing and can no longer be cancelled", "failed to cancel upload session:
  // <cause>" (nothing else done, in all three).
  base::Status CancelUploadSession(const base::Context& ctx, std::string_view projectID,
                                   std::string_view sessionID);

  // Download sessions. Each start returns once the session's task runs under its own child of
  // `ctx`; the page hears "download:started" (file, folder and ZIP sessions; not a list of items),
  // "download:progress", and then exactly one of "download:complete", "download:error" and
  // "download:cancelled" (a cancellation, or an error that reads as one). Errors before the task
  // starts: the project cache's, the path rules' ("path does not contain /projects/: ..."),
  // "failed to get S3 credentials: <cause>", "no sources provided for ZIP download", "no items
  // provided for download", "could not extract project ID from items". A file or ZIP lands under
  // a name that overwrites nothing; "download:complete" names the destination as requested.
  base::Status StartDownload(const base::Context& ctx, std::string_view storageURL,
                             std::string_view destination);
  base::Status StartDownloadWithProject(const base::Context& ctx, std::string_view projectID,
                                        std::string_view path, std::string_view destination);
  base::Status StartFolderDownload(const base::Context& ctx, std::string_view storageURL,
                                   std::string_view destination);
  // `totalSize` ≤ 0: unknown.
  base::Status StartFolderDownloadWithProject(const base::Context& ctx, std::string_view projectID,
                                              std::string_view folderPath,
                                              std::string_view destination, std::int64_t totalSize);
  base::Status StartZipDownload(const base::Context& ctx,
                                const std::vector<std::string>& storageURLs,
                                std::string_view zipPath);
  // Paths inside the project; "", "/" and those ending in "/" are folders.
  base::Status StartZipDownloadWithProject(const base::Context& ctx, std::string_view projectID,
                                           const std::vector<std::string>& paths,
                                           std::string_view zipPath);
  // Items with text values under "source" (a storage URL), "dest" (a local path, used as it is)
  // and "type" ("folder", else a file); one missing any of them is skipped. The first failure ends
  // the session; the items already downloaded stay.
  base::Status StartMultipleDownload(const base::Context& ctx,
                                     const std::vector<api::KeyedTable>& items,
                                     std::string_view destination);
  // Cancels a running session: "download session <id> not found" when none runs under the ID,
  // also when it was cancelled already, or when its downloads have ended and only its last event
  // is still to come.
  base::Status CancelDownloadSession(std::string_view sessionID);

  // One page (50 files) of the project folder `folderPath` ("" for the top), starting after the
  // relative key `continuationKey`, with credentials from the credential cache (43200 s).
  base::Result<S3FileListResult> ListS3Files(const base::Context& ctx, std::string_view projectID,
                                             std::string_view folderPath,
                                             std::string_view continuationKey);
  // The same with the caller's credentials, which list their own bucket; null is refused.
  base::Result<S3FileListResult> ListS3FilesWithCredentials(const base::Context& ctx,
                                                            std::string_view projectID,
                                                            std::string_view folderPath,
                                                            std::string_view continuationKey,
                                                            const api::S3Credentials* credentials);

  // Passed to the sync manager.
  base::Status SyncProjectWithS3(const base::Context& ctx, std::string_view projectID);
  bool StartSyncScheduler(const base::Context& ctx);

  SyncManager& syncManager() { return syncManager_; }
  ProgressTrackerInterface& progressTracker() { return *progressTracker_; }

 private:
  base::Result<S3FileListResult> listS3FilesInternal(const base::Context& ctx,
                                                     std::string_view projectID,
                                                     std::string_view folderPath,
                                                     std::string_view continuationKey,
                                                     const api::S3Credentials* credentials);
  // The lister, made for `project`'s endpoint by the first caller.
  const Lister& listerFor(const api::Project& project);

  // What StartUpload learns of its source.
  struct uploadFileInfo {
    bool isDirectory = false;
    std::string sourceBaseName;  // a folder's name as a label; empty for a file
    std::int64_t totalFiles = 0;
    std::int64_t totalSize = 0;
  };
  // What the background task of one upload works with; the session, its token and its
  // credentials are in its record.
  struct UploadJob {
    Uploader* uploader;
    TransferRegistry::Record record;
    std::string sourcePath;
    std::string destination;
    std::string targetPath;
    std::string subfolderPath;
    bool isDirectory;
    UploadReports reports;
  };

  // What every download session starts from: the engine, and the session's record with its
  // token and credentials.
  struct DownloadSession {
    Downloader* downloader;
    TransferRegistry::Record record;
  };
  // The engine, made for the first download's project's endpoint and kept; a failure is not kept.
  base::Result<Downloader*> initializeDownloader(const std::string& endpoint);
  // The project's engine and credentials, and the record of a new session under its own child
  // of `ctx`.
  base::Result<DownloadSession> openDownloadSession(const base::Context& ctx,
                                                    std::string_view projectID);
  // Runs `body` as the session's background task under its token, which the coordinator's end
  // also cancels. Fails (and forgets the session) when the coordinator is shutting down.
  base::Status goDownload(const DownloadSession& session,
                          std::function<base::Status(const base::Context&)> body,
                          std::function<std::string(const base::Status&)> sourceOf,
                          std::string destination);
  base::Status startDownloadInternalWithSize(const base::Context& ctx, std::string_view projectID,
                                             std::string_view source, std::string_view destination,
                                             bool folder, std::int64_t totalSize);
  base::Status startZipDownloadInternal(const base::Context& ctx, std::string_view projectID,
                                        const std::vector<std::string>& sources,
                                        std::string_view zipPath);
  // The session's last event, by how `result` ended, and its end.
  void endDownloadSession(const TransferRegistry::Record& record, const base::Status& result,
                          std::string_view source, std::string_view destination);
  // A session's reports, as "download:progress".
  DownloadReports downloadReports(const TransferRegistry::Record& record);

  // The upload engine, made by the first caller for `endpoint`; a failure is not kept.
  base::Result<Uploader*> initializeUploader(const std::string& endpoint);
  // The reports of one upload, to the tracker under its session ID.
  UploadReports setupUploadCallbacks(const std::string& sessionID);
  base::Result<uploadFileInfo> getUploadFileInfo(const base::Context& ctx,
                                                 std::string_view sourcePath) const;
  // Ends the upload as failed unless a cancel ended it: fails the session on the service with
  // {"error": metaError} and the upload on the tracker.
  void failUpload(const TransferRegistry::Record& upload, std::string_view metaError,
                  const base::Error& err);
  // The background task of one upload; `stop` ends it with the coordinator.
  void runUpload(const base::Context& stop, const UploadJob& job);
  void registerFolders(const UploadJob& job);

  std::once_flag listerOnce_;
  std::unique_ptr<const Lister> lister_;  // made once by listerFor
  const std::shared_ptr<const APIClient> apiClient_;
  const PathManager pathManager_;
  CredentialManager credentialMgr_;
  // Before the tracker, which reads and updates the records.
  TransferRegistry transfers_;
  const std::unique_ptr<ProgressTrackerInterface> progressTracker_;
  FolderManager folderManager_;
  ProjectCache projectCache_;
  SyncManager syncManager_;
  const UploaderFactory makeUploader_;
  const DownloaderFactory makeDownloader_;
  std::mutex uploaderMu_;
  // After the tracker: the engine's tasks that outlive a cancelled upload still report to it, and
  // the engine waits for them when it goes.
  std::unique_ptr<Uploader> uploader_;  // made once by initializeUploader
  std::mutex downloaderMu_;
  std::unique_ptr<Downloader> downloader_;  // made once by initializeDownloader
  // The downloads' background tasks: they stop, and are waited for, before anything they use.
  base::TaskGroup downloads_;
  // The uploads' background tasks. Last: they stop, and are waited for, before anything they use
  // goes.
  base::TaskGroup uploads_;
};

// Whether a download ended by cancellation: a cancelled token, or a text that reads as one
// ("context canceled", "RequestCanceled", "request context canceled"). A time-out is an error.
bool isContextCancellationError(const base::Error* err);

// The storage URLs of a ZIP of project paths: "", "/" and paths ending in "/" are folders (their
// URL ends in "/"), any other path a file.
std::vector<std::string> buildZipSourceURLs(const PathManager& paths, const api::Project& project,
                                            const std::vector<std::string>& projectPaths);

// The endpoint a project's listings go to: its own, except that the storage provider Wasabi's
// generic endpoint becomes the regional one of the project's region.
std::string ListerEndpoint(const api::Project& project);

// The service's tree path of an upload: the subfolder's labels ("Clients/2024" gives
// "Clients.2024"; "", "Root" and "/" give none), then a folder's own label, or "root" when nothing
// is left. "Clients/2024" and a folder "My_Photos" give "Clients.2024.My_Photos".
std::string buildUploadTargetPath(std::string_view subfolderPath, bool isDirectory,
                                  std::string_view baseName);
// The storage URL an upload goes to, ending in "/": "s3://<bucket>/projects/<project label>",
// then the subfolder made fit for keys and a folder's own label. A file lands in it under its
// own name; a folder's files under their relative paths.
std::string buildS3DestinationPath(const api::Project& project, std::string_view subfolderPath,
                                   bool isDirectory, std::string_view baseName);

}  // namespace cloud
