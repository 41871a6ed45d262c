#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "api/files.h"
#include "base/context.h"
#include "base/error.h"
#include "cloud/api_client.h"
#include "cloud/credential_manager.h"
#include "cloud/engines.h"
#include "cloud/event_sink.h"
#include "cloud/folder_manager.h"
#include "cloud/path_manager.h"
#include "cloud/progress_tracker.h"
#include "cloud/project_cache.h"
#include "cloud/sync_manager.h"

namespace cloud {

// One page of a project folder's files as the storage lists them.
struct S3FileListResult {
  std::vector<api::FileInfo> Files;
  std::string NextToken;  // the key the next page starts after; empty when none follows
  bool IsTruncated = false;
};

// What a coordinator is built with besides the event sink and the service client. The defaults are
// the program's; tests shorten the sync scheduler's waits.
struct CloudManagerOptions {
  SyncSchedule syncSchedule = {};
};

// The transfer coordinator: the one object through which the page's operations reach uploads,
// downloads, listings and syncs. It owns the per-project credential and project caches, the
// progress tracker that reports to the page, folder registration and the sync manager, and holds
// the lister through its interface (engines.h).
//
// Threads: every public member may be called from any thread at once. The lister is made on the
// first listing, exactly once, and kept for every later listing of any project.
//
// Lifetime: the credential refresher runs from construction until the application's token ends or
// the coordinator is destroyed; destruction waits for it and for a running sync scheduler.
class CloudManager {
 public:
  // NewCloudManager: builds the caches, the tracker (emitting through `events`), the folder and
  // sync managers, and starts the credential refresher under `appContext`. The sync scheduler is
  // not started. `events` must outlive the coordinator.
  CloudManager(EventSink& events, const base::Context& appContext,
               std::shared_ptr<const APIClient> apiClient, CloudManagerOptions options = {});
  CloudManager(const CloudManager&) = delete;
  CloudManager& operator=(const CloudManager&) = delete;

  // Uploads in progress.
  int GetActiveTransferCount() const;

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

  std::once_flag listerOnce_;
  std::unique_ptr<const Lister> lister_;  // made once by listerFor
  const std::shared_ptr<const APIClient> apiClient_;
  const PathManager pathManager_;
  CredentialManager credentialMgr_;
  const std::unique_ptr<ProgressTrackerInterface> progressTracker_;
  FolderManager folderManager_;
  ProjectCache projectCache_;
  // Last: its scheduler stops before the parts it uses go.
  SyncManager syncManager_;
};

// The endpoint a project's listings go to: its own, except that the storage provider Wasabi's
// generic endpoint becomes the regional one of the project's region.
std::string ListerEndpoint(const api::Project& project);

}  // namespace cloud
