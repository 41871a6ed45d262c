#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/task_group.h"
#include "cloud/api_client.h"
#include "cloud/credential_manager.h"
#include "cloud/progress_tracker_interface.h"

namespace cloud {

// The waits of the sync scheduler. The defaults are the program's; tests shorten them.
struct SyncSchedule {
  // Passes start this long apart, counted from the scheduler's start.
  std::chrono::steady_clock::duration period = std::chrono::hours(24);
  // The first pass starts this long after the scheduler.
  std::chrono::steady_clock::duration firstDelay = std::chrono::minutes(10);
  // A pass waits this long after each project, the last one too, to spread the service's load.
  std::chrono::steady_clock::duration betweenProjects = std::chrono::seconds(30);
};

// Asks the service to reconcile a project's file and folder records with what lies in its
// bucket, for one project on demand or for every project on a schedule, and reports each outcome
// to the page: "sync:complete" with the service's result, and in scheduled passes "sync:error".
//
// Threads: SyncProjectWithS3 and SyncProjectFolder may run on any threads at once, also while a
// scheduled pass runs (the service arbitrates). The scheduler runs on a thread of its own; its
// passes handle the projects one after the other. Only one scheduler runs at a time: a second
// start while one runs is refused. The scheduler ends once its token is cancelled, or when the
// manager is destroyed (which waits for it, a service request in flight included).
class SyncManager {
 public:
  // `apiClient` must not be null; `credentialMgr` and `progressTracker` must outlive the manager.
  SyncManager(std::shared_ptr<const APIClient> apiClient, CredentialManager& credentialMgr,
              ProgressTrackerInterface& progressTracker, SyncSchedule schedule = {});
  ~SyncManager();
  SyncManager(const SyncManager&) = delete;
  SyncManager& operator=(const SyncManager&) = delete;

  // Syncs the project and emits "sync:complete" on success; a failure emits nothing (the caller
  // reports it). The project is looked up in a freshly fetched list, and storage credentials must
  // be obtainable. Errors: "failed to get projects: <cause>", "project not found with ID: <id>",
  // "failed to get S3 credentials: <cause>", "failed to sync project with S3 via API: <cause>".
  base::Status SyncProjectWithS3(const base::Context& ctx, std::string_view projectID);
  // The same for the whole project; the folder is only logged.
  base::Status SyncProjectFolder(const base::Context& ctx, std::string_view projectID,
                                 std::string_view folderPath);

  // Starts the scheduler and returns at once: the first pass after the first delay (which
  // cancelling `ctx` does not cut short), then a pass at every period tick until `ctx` ends. A
  // tick that comes during a pass starts the next pass right after it. Returns false, and starts
  // nothing, while another scheduler of this manager runs.
  bool StartSyncScheduler(const base::Context& ctx);

  // One pass over every project of the service, in its order: syncs each, emits "sync:error"
  // for each failure, and waits the pause after each project. Cancelling `ctx` does not cut the
  // pauses short.
  void runScheduledSync(const base::Context& ctx);

 private:
  // A pass whose pauses end early only when `wake` ends, which also ends the pass.
  void runPass(const base::Context& wake);

  const std::shared_ptr<const APIClient> apiClient_;
  CredentialManager& credentialMgr_;
  ProgressTrackerInterface& progressTracker_;
  const SyncSchedule schedule_;
  std::atomic<bool> schedulerRunning_{false};
  base::TaskGroup tasks_;  // the scheduler; last, so that it stops before the rest goes
};

}  // namespace cloud
