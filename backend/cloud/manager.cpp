/*
 * Runs a project's uploads, session cancels and file listings over shared caches, engines and a
 * registry of transfers. StartUpload checks its input, creates the session and fetches credentials
 * on the caller's thread, then hands an UploadJob to runUpload in the background, which ends in
 * completion or in failUpload. A cancel from another thread meets that task in the upload's
 * record, whose phase decides which of the two ends the session. Listings look up the project,
 * build a key prefix and read one page through a lister made once. The free functions derive tree
 * paths, storage URLs and endpoints.
 */
#include "cloud/manager.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/log.h"
#include "base/task_manager.h"
#include "base/text.h"
#include "cloud/downloader_adapter.h"
#include "cloud/lister_adapter.h"
#include "cloud/progress_format.h"
#include "cloud/uploader_adapter.h"
#include "file/select.h"

namespace cloud {
namespace {

// Files per listing page.
constexpr int kListPageSize = 50;
// Lifetime asked for the credentials of a listing and of a sync.
constexpr std::int64_t kListCredentialSeconds = 43200;
// Lifetime asked for the credentials of an upload.
constexpr std::int64_t kUploadCredentialSeconds = 3600;

constexpr std::string_view kWasabiGenericEndpoint = "https://s3.wasabisys.com";

// The storage layer's engine over the shared task manager, which the application makes at
// start-up.
UploaderFactory storageUploader(const PathManager& paths) {
  // Captures `paths` by reference: the manager passes its own pathManager_, which is declared
  // before the stored factory and so outlives it.
  return [&paths](const std::string& endpoint) -> base::Result<std::unique_ptr<Uploader>> {
    // Looked up when the engine is made, not when the factory is, so a coordinator can be built
    // before the task manager is started.
    base::TaskManager* tasks = base::TaskManager::Shared();
    if (tasks == nullptr)
      return base::Fail("cannot upload: the shared task manager has not been started");
    return std::make_unique<S3Uploader>(endpoint, &paths, *tasks);
  };
}

DownloaderFactory storageDownloader() {
  return [](const std::string& endpoint) -> base::Result<std::unique_ptr<Downloader>> {
    return std::make_unique<S3Downloader>(endpoint);
  };
}

// The subfolder without its outer "/", or nothing for the project's top.
std::string subfolderOf(const PathManager& paths, std::string_view subfolderPath) {
  // The comparison is exact: "root" in lower case is treated as a folder of that name.
  if (subfolderPath.empty() || subfolderPath == "Root")
    return "";
  return paths.CleanPath(subfolderPath);
}

}  // namespace

std::string buildUploadTargetPath(std::string_view subfolderPath, bool isDirectory,
                                  std::string_view baseName) {
  const PathManager paths;
  std::string path;
  if (const std::string subfolder = subfolderOf(paths, subfolderPath); !subfolder.empty())
    path = paths.ConvertToLtreePath(subfolder);
  // A file's name does not enter the path: a file under "Clients" gives "Clients", and one at the
  // top falls through to "root".
  if (isDirectory && !baseName.empty())
    path = path.empty() ? std::string(baseName) : path + "." + std::string(baseName);
  return path.empty() ? "root" : path;
}

std::string buildS3DestinationPath(const api::Project& project, std::string_view subfolderPath,
                                   bool isDirectory, std::string_view baseName) {
  const PathManager paths;
  std::string url = paths.BuildS3URL(project.S3Bucket, project.ProjectName, "");
  if (const std::string subfolder = subfolderOf(paths, subfolderPath); !subfolder.empty())
    url += "/" + paths.SanitizeS3Path(subfolder);
  // Appended as it stands, so the caller has to pass a name already fit for a key; StartUpload
  // passes the label from getUploadFileInfo, the same one that ends the target path.
  if (isDirectory && !baseName.empty())
    url += "/" + std::string(baseName);
  if (!url.ends_with('/'))
    url += '/';
  return url;
}

std::string ListerEndpoint(const api::Project& project) {
  const std::string& endpoint = project.S3Endpoint;
  if (project.S3Region.empty())
    return endpoint;
  const std::string lower = base::ToLowerASCII(endpoint);
  if (lower.find("wasabi") == std::string::npos ||
      lower.find(project.S3Region) != std::string::npos || endpoint != kWasabiGenericEndpoint) {
    return endpoint;
  }
  return "https://s3." + project.S3Region + ".wasabisys.com";
}

// Members are built in the order the class declares them, whatever the order of this list. The
// managers read the member apiClient_, since the parameter has been moved from, so it has to be
// declared before them; likewise transfers_ before the tracker and the tracker before the sync
// manager.
CloudManager::CloudManager(EventSink& events, const base::Context& appContext,
                           std::shared_ptr<const APIClient> apiClient, CloudManagerOptions options)
    : apiClient_(std::move(apiClient)),
      credentialMgr_(apiClient_),
      progressTracker_(std::make_unique<ProgressTracker>(events, transfers_)),
      folderManager_(apiClient_, pathManager_),
      projectCache_(apiClient_),
      syncManager_(apiClient_, credentialMgr_, *progressTracker_, options.syncSchedule),
      makeUploader_(options.makeUploader ? std::move(options.makeUploader)
                                         : storageUploader(pathManager_)),
      makeDownloader_(options.makeDownloader ? std::move(options.makeDownloader)
                                             : storageDownloader()),
      downloads_(appContext),
      uploads_(appContext) {
  // Started in the body, when all the members exist.
  credentialMgr_.StartCredentialRefreshScheduler(appContext);
}

int CloudManager::GetActiveTransferCount() const {
  return progressTracker_->GetActiveTransferCount();
}

base::Result<S3FileListResult> CloudManager::ListS3Files(const base::Context& ctx,
                                                         std::string_view projectID,
                                                         std::string_view folderPath,
                                                         std::string_view continuationKey) {
  // This local holds the credentials for the whole call, which keeps the raw pointer passed on
  // below valid.
  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kListCredentialSeconds);
  if (!credentials)
    return base::Fail(base::Wrap("failed to get S3 credentials", credentials.error()));
  return listS3FilesInternal(ctx, projectID, folderPath, continuationKey, credentials->get());
}

base::Result<S3FileListResult> CloudManager::ListS3FilesWithCredentials(
    const base::Context& ctx, std::string_view projectID, std::string_view folderPath,
    std::string_view continuationKey, const api::S3Credentials* credentials) {
  return listS3FilesInternal(ctx, projectID, folderPath, continuationKey, credentials);
}

const Lister& CloudManager::listerFor(const api::Project& project) {
  // Concurrent first callers wait here until one of them has made the lister, so the dereference
  // below finds it set. `project` matters to that first call alone; later ones get the same lister
  // whatever they pass.
  std::call_once(listerOnce_, [&] {
    s3::Lister lister;
    lister.Endpoint = ListerEndpoint(project);
    lister_ = std::make_unique<S3Lister>(std::move(lister));
  });
  return *lister_;
}

base::Result<S3FileListResult> CloudManager::listS3FilesInternal(
    const base::Context& ctx, std::string_view projectID, std::string_view folderPath,
    std::string_view continuationKey, const api::S3Credentials* credentials) {
  if (!apiClient_)
    return base::Fail("API client not initialized");
  if (credentials == nullptr)
    return base::Fail("credentials are required");
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return std::unexpected(project.error());

  // Storage matches prefixes as plain text, so without the closing "/" a listing of "Doc" would
  // also take in keys under "Docs/".
  std::string prefix = pathManager_.BuildS3Prefix((*project)->ProjectName, folderPath);
  if (!prefix.ends_with('/'))
    prefix += '/';
  const Lister& lister = listerFor(**project);

  base::Log("Listing S3 files with prefix: {} in bucket: {}", prefix, credentials->Bucket);
  base::Log("Credentials expire at: {}", credentials->Expiration.FormatDateTime());
  // The bucket is the one the credentials name, not the project's S3Bucket. Recursive is off, so
  // deeper levels come back grouped instead of as single files.
  auto listed = lister.List(ctx, credentials->Bucket,
                            {.Prefix = prefix,
                             .MaxKeys = kListPageSize,
                             .StartAfter = std::string(continuationKey),
                             .Recursive = false},
                            credentials);
  if (!listed)
    return base::Fail(base::Wrap("failed to list S3 objects", listed.error()));

  S3FileListResult result{
      .Files = {}, .NextToken = listed->NextToken, .IsTruncated = listed->IsTruncated};
  // Folder entries are dropped after the page was cut, so a page can hold fewer than 50 files, or
  // none, and still be truncated. Callers have to go by IsTruncated and NextToken, not by the
  // number of files.
  for (const ObjectInfo& object : listed->Objects) {
    if (object.IsDirectory)
      continue;
    result.Files.push_back({.Key = object.Key,
                            .Name = object.Name,
                            .Size = object.Size,
                            .LastModified = object.LastModified,
                            .FormattedSize = formatBytes(object.Size)});
  }
  base::Log("Found {} files (truncated: {}, next token: {})", result.Files.size(),
            result.IsTruncated, result.NextToken);
  return result;
}

base::Status CloudManager::SyncProjectWithS3(const base::Context& ctx, std::string_view projectID) {
  return syncManager_.SyncProjectWithS3(ctx, projectID);
}

bool CloudManager::StartSyncScheduler(const base::Context& ctx) {
  return syncManager_.StartSyncScheduler(ctx);
}

base::Status CloudManager::StartUpload(const base::Context& ctx, std::string_view sourcePath,
                                       std::string_view projectID, std::string_view subfolderPath) {
  // The steps up to the session's creation leave nothing on the service or the page, so their
  // errors are simply returned. Once the session exists, an error must also go through failUpload,
  // or the session would stay open.
  if (projectID.empty())
    return base::Fail("project ID is required");
  auto project = projectCache_.GetProject(projectID);
  if (!project)
    return std::unexpected(project.error());
  auto uploader = initializeUploader((*project)->S3Endpoint);
  if (!uploader)
    return std::unexpected(uploader.error());
  auto info = getUploadFileInfo(ctx, sourcePath);
  if (!info)
    return std::unexpected(info.error());
  const std::string targetPath =
      buildUploadTargetPath(subfolderPath, info->isDirectory, info->sourceBaseName);

  const api::KeyedTable meta = {
      {"source_path", std::string(sourcePath)},
      {"is_directory", info->isDirectory},
      {"source_folder_name", info->sourceBaseName},
      {"subfolder_path", std::string(subfolderPath)},
      {"sanitized_project", pathManager_.SanitizeProjectName((*project)->ProjectName)},
      {"target_path", targetPath},
  };
  auto session = apiClient_->CreateProjectUploadSession(projectID, targetPath, info->totalSize,
                                                        info->totalFiles, meta);
  if (!session)
    return base::Fail(base::Wrap("failed to create upload session", std::move(session.error())));
  // Refers into the local `session`, so it is good for this call only. The background task reads
  // the ID from the record, and the callbacks hold their own copy.
  const std::string& sessionID = session->ID;

  // Registered before the page learns the session ID, so that a cancel finds the upload from then
  // on.
  const TransferRegistry::Record upload = transfers_.Add(
      TransferKind::kUpload, sessionID, std::string(projectID), base::Context::WithCancel(ctx));
  // Set before the tracker starts on the session, because the tracker works from the record's
  // counters.
  upload->filesTotal = info->totalFiles;
  progressTracker_->StartTransfer(sessionID, projectID, info->totalSize);
  UploadReports reports = setupUploadCallbacks(sessionID);
  std::string destination =
      buildS3DestinationPath(**project, subfolderPath, info->isDirectory, info->sourceBaseName);

  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kUploadCredentialSeconds);
  if (!credentials) {
    const base::Error& err = credentials.error();
    // One cause in three forms: the service gets the capitalised text in the session's meta, the
    // tracker gets the bare error, and the caller gets it wrapped.
    failUpload(upload, "Failed to get S3 credentials: " + err.message(), err);
    return base::Fail(base::Wrap("failed to get S3 credentials", err));
  }
  // Must come before the task starts: runUpload dereferences the record's credentials without a
  // check.
  upload->SetCredentials(std::move(*credentials));

  // Under the record's lock, so that a cancel either comes after this event or suppresses it: the
  // page hears nothing of an upload after its "cancelled by user".
  upload->IfNotEnded([&] {
    progressTracker_->EmitUploadStarted(destination, projectID, sessionID, info->totalFiles,
                                        info->totalSize);
  });

  // `destination` is moved only now because the started event above still needed it. The plain
  // engine pointer stays valid for the task, as uploads_ is declared after uploader_ and is
  // therefore torn down first.
  UploadJob job{.uploader = *uploader,
                .record = upload,
                .sourcePath = std::string(sourcePath),
                .destination = std::move(destination),
                .targetPath = targetPath,
                .subfolderPath = std::string(subfolderPath),
                .isDirectory = info->isDirectory,
                .reports = std::move(reports)};
  // Capturing `this` relies on uploads_ waiting for its tasks before the other members go.
  const bool started = uploads_.Go(
      [this, job = std::move(job)](const base::Context& stop) { runUpload(stop, job); });
  // The task will not run, so nobody else would end the session; it is failed here.
  if (!started) {
    const base::Error err("the transfer coordinator is shutting down");
    failUpload(upload, err.message(), err);
    return base::Fail(err);
  }
  return {};
}

base::Result<std::vector<api::UploadSession>> CloudManager::GetProjectUploadSessions(
    const base::Context& /*ctx*/, std::string_view projectID) {
  if (!apiClient_)
    return base::Fail("API client not initialized");
  return apiClient_->GetProjectUploadSessions(projectID);
}

base::Status CloudManager::CancelUploadSession(const base::Context& /*ctx*/,
                                               std::string_view projectID,
                                               std::string_view sessionID) {
  if (!apiClient_)
    return base::Fail("API client not initialized");
  // An upload that runs here waits for the service's answer before it may complete: a cancel the
  // service accepted is never overtaken by the upload's own end. Once its files are all in storage
  // it is too late, and the cancel is refused before the service hears of it.
  const TransferRegistry::Record upload = transfers_.Find(sessionID, TransferKind::kUpload);
  // Without a record here, for instance when the upload has already ended, the start counts as
  // kEnded: the service is still asked to cancel, but there is no local upload to stop and no
  // event to send.
  const CancelStart start = upload ? upload->BeginCancel() : CancelStart::kEnded;
  if (start == CancelStart::kFinishing)
    return base::Fail(
        fmt::format("upload {} is finishing and can no longer be cancelled", sessionID));
  auto cancelled = apiClient_->CancelProjectUploadSession(projectID, sessionID);
  if (start == CancelStart::kBegun) {
    // The tracker forgets the upload before its token is cancelled, so that whatever the engine
    // reports while it stops reaches the page no more.
    upload->DecideCancel(cancelled.has_value(), [&] {
      progressTracker_->FailTransfer(sessionID, base::Error("cancelled by user"));
    });
  }
  // Checked only after DecideCancel, which must hear of a refusal too: the upload may be waiting
  // for the answer before it can complete.
  if (!cancelled)
    return base::Fail(base::Wrap("failed to cancel upload session", std::move(cancelled.error())));
  return {};
}

base::Result<Uploader*> CloudManager::initializeUploader(const std::string& endpoint) {
  // Held while the factory runs, so that two first uploads cannot each make an engine. If the
  // factory fails, uploader_ stays null and the next upload tries again. The returned pointer is
  // used without the lock, which works because uploader_ is assigned only while it is null.
  std::lock_guard lock(uploaderMu_);
  if (!uploader_) {
    auto made = makeUploader_(endpoint);
    if (!made)
      return std::unexpected(made.error());
    uploader_ = std::move(*made);
  }
  return uploader_.get();
}

UploadReports CloudManager::setupUploadCallbacks(const std::string& sessionID) {
  ProgressTrackerInterface* tracker = progressTracker_.get();
  // The callbacks hold the tracker and a copy of the ID, not the job or the record, since engine
  // tasks may still report after runUpload has returned. The tracker is declared before the engine
  // and so outlives it.
  return {.progress =
              [tracker, sessionID](std::int64_t transferred, const std::string& file) {
                tracker->UpdateProgress(sessionID, transferred, file);
              },
          .storageComplete = [tracker, sessionID] { tracker->S3CompleteTransfer(sessionID); }};
}

base::Result<CloudManager::uploadFileInfo> CloudManager::getUploadFileInfo(
    const base::Context& ctx, std::string_view sourcePath) const {
  const std::string path(sourcePath);
  struct stat status {};
  // stat follows symbolic links, so a link to a folder is uploaded as a folder.
  if (::stat(path.c_str(), &status) != 0)
    return base::Fail(
        base::Wrap("failed to access source", base::SystemError("stat", path, errno)));
  // Whatever is not a directory counts as one file of st_size bytes. The empty base name keeps it
  // out of the target path and the destination.
  if (!S_ISDIR(status.st_mode))
    return uploadFileInfo{
        .isDirectory = false, .sourceBaseName = "", .totalFiles = 1, .totalSize = status.st_size};

  const auto [counted, err] = file::FileManager().CountFilesInDirectory(ctx, path);
  if (err)
    return base::Fail(base::Wrap("failed to count files in directory", *err));
  // CleanPath runs before GetFileName so that a trailing "/" does not hide the last name:
  // "/data/Photos/" is labelled from "Photos".
  return uploadFileInfo{.isDirectory = true,
                        .sourceBaseName = pathManager_.SanitizeForLtree(
                            pathManager_.GetFileName(pathManager_.CleanPath(path))),
                        .totalFiles = counted.TotalFiles,
                        .totalSize = counted.TotalSize};
}

void CloudManager::failUpload(const TransferRegistry::Record& upload, std::string_view metaError,
                              const base::Error& err) {
  // Finish claims the right to end the upload, and either this function or a cancel gets it. That
  // is why it comes before the service or the tracker is told anything.
  if (!upload->Finish())
    return;  // the user's cancel ended it: the service and the page have heard all of it
  // The service's answer changes nothing here: the upload has failed either way.
  (void)apiClient_->FailProjectUploadSession(upload->projectID, upload->sessionID,
                                             {{"error", std::string(metaError)}});
  // Last, so that by the time the page hears of the failure the service has been told.
  upload->End([&] { progressTracker_->FailTransfer(upload->sessionID, err); });
}

void CloudManager::runUpload(const base::Context& stop, const UploadJob& job) {
  const TransferRegistry::Record& upload = job.record;
  // The application's token ends the upload through its own; the coordinator's end must too.
  const base::Context::Registration stopping =
      stop.OnCancel([token = upload->token] { token.Cancel(); });
  if (!upload->Run())
    return;  // cancelled before it began
  // Runs under the upload's own token, which three things can end: a cancel of this session, the
  // application's token and, through the registration above, the coordinator's shutdown.
  const base::Status uploaded = job.uploader->Upload(upload->token, job.sourcePath, job.destination,
                                                     *upload->Credentials(), job.reports);
  // An upload stopped by the user's cancel can come back here as an error as well; failUpload then
  // finds that Finish is refused and reports nothing. A shutdown has no such claim, so it is
  // recorded as a failure.
  if (!uploaded) {
    failUpload(upload, uploaded.error().message(), uploaded.error());
    return;
  }
  // From here on a cancel is answered with "is finishing", which keeps it from crossing the
  // completion on the service and the folder registration below.
  if (!upload->Finish())
    return;  // the session stays cancelled on the service, and the page has heard its end
  // As with a failure, the service's answer changes nothing: the files are in storage.
  (void)apiClient_->CompleteProjectUploadSession(upload->projectID, upload->sessionID);
  if (job.isDirectory)
    registerFolders(job);
  // The page hears of completion only after the folder registration has been tried, so a reload on
  // that event can find the new folders.
  upload->End([&] { progressTracker_->CompleteTransfer(upload->sessionID); });
}

void CloudManager::registerFolders(const UploadJob& job) {
  base::Log("Creating folder structure in database after successful upload");
  auto folders = folderManager_.CreateFolderStructure(
      job.record->token, job.record->projectID, job.sourcePath, job.targetPath, job.subfolderPath);
  // Only logged: the files are in storage and the session is already completed, so the upload
  // still counts as a success.
  if (!folders) {
    base::Log("Warning: Failed to create folder structure in database: {}",
              folders.error().message());
  } else if (!folders->CreatedFolders.empty()) {
    base::Log("Successfully created {} folders in database", folders->CreatedFolders.size());
    base::Log("Folder statistics will be updated automatically when files are recorded");
  }
}

}  // namespace cloud
