/*
 * Reconciles a project's records with its bucket, either on request or in timed passes over the
 * whole project list. Both ways go through SyncProjectWithS3, which emits the success event itself
 * and hands failures back; runPass turns those into error events and moves on to the next project.
 * The scheduler is one task in tasks_, admitted by the schedulerRunning_ flag, and it listens to
 * two stop signals: the caller's token and the task group's own.
 */
#include "cloud/sync_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_record.h"
#include "base/log.h"
#include "base/ticker.h"

namespace cloud {
namespace {

// Syncs ask for credentials of the longest lifetime, as listings do.
constexpr std::int64_t kSyncCredentialSeconds = 43200;

}  // namespace

SyncManager::SyncManager(std::shared_ptr<const APIClient> apiClient,
                         CredentialManager& credentialMgr,
                         ProgressTrackerInterface& progressTracker, SyncSchedule schedule)
    : apiClient_(std::move(apiClient)),
      credentialMgr_(credentialMgr),
      progressTracker_(progressTracker),
      schedule_(schedule) {}

SyncManager::~SyncManager() {
  // The scheduler task uses this object through its captured pointer, so it must be over before
  // the members go.
  tasks_.Stop();
}

base::Status SyncManager::SyncProjectWithS3(const base::Context& ctx, std::string_view projectID) {
  base::Log("Starting S3 sync for project: {}", projectID);
  // The service's list, not the project cache: a sync should see the project as it is now.
  auto projects = apiClient_->GetProjects();
  if (!projects)
    return base::Fail(base::Wrap("failed to get projects", std::move(projects.error())));
  // The iterator points into the fetched list, so `projects` must stay alive and unchanged while
  // `project` is in use.
  const auto project = std::ranges::find(*projects, projectID, &api::Project::ID);
  if (project == projects->end())
    return base::Fail(fmt::format("project not found with ID: {}", projectID));

  // Only proves that storage access can be granted; the service does the listing itself.
  auto credentials = credentialMgr_.GetS3Credentials(ctx, projectID, kSyncCredentialSeconds);
  if (!credentials)
    return base::Fail(base::Wrap("failed to get S3 credentials", std::move(credentials.error())));
  base::Log("S3 sync - Project: {}, Bucket: {}", project->ProjectName, project->S3Bucket);
  base::Log("S3 sync credentials - Access Key ID: {}", (*credentials)->AccessKeyID);

  auto result = apiClient_->SyncProjectWithS3(projectID);
  if (!result) {
    return base::Fail(
        base::Wrap("failed to sync project with S3 via API", std::move(result.error())));
  }
  base::Log("S3 sync completed for project: {}", projectID);
  base::Log("Sync result: {}", base::FormatRecord(*result));
  progressTracker_.EmitSyncComplete(projectID, nlohmann::json(base::ToJson(*result)));
  return {};
}

base::Status SyncManager::SyncProjectFolder(const base::Context& ctx, std::string_view projectID,
                                            std::string_view folderPath) {
  base::Log("Starting S3 sync for folder: {} in project: {}", folderPath, projectID);
  return SyncProjectWithS3(ctx, projectID);
}

bool SyncManager::StartSyncScheduler(const base::Context& ctx) {
  // The exchange sets the flag and reads its old value in one step, so of two simultaneous callers
  // just one gets past this check.
  if (schedulerRunning_.exchange(true)) {
    base::Log("S3 sync scheduler already running");
    return false;
  }
  base::Log("Starting S3 sync scheduler...");
  const bool started = tasks_.Go([this, ctx](const base::Context& owner) {
    // Ends with the caller's token or with this manager, whichever goes first.
    const auto stop = base::Context::WithCancel(ctx);
    // The ticker waits on a single token, so the owner's cancel is passed on to `stop`; otherwise
    // stopping the group would not wake that wait.
    const auto link = owner.OnCancel([stop] { stop.Cancel(); });
    base::Ticker ticker(schedule_.period);
    // The first wait and the pass after it run even when the caller cancels meanwhile.
    if (!owner.WaitFor(schedule_.firstDelay)) {
      // Passes get `owner` rather than `stop`: a caller's cancel lets the pass in progress finish
      // and takes effect at the ticker wait.
      runPass(owner);
      // The ticker was created before the first delay, so with the defaults the second pass is due
      // 24 hours after the start, not 24 hours and 10 minutes.
      while (ticker.Wait(stop))
        runPass(owner);
    }
    schedulerRunning_ = false;
    base::Log("S3 sync scheduler stopped");
  });
  // The task that would clear the flag never ran, so it is cleared here; left set, it would block
  // later starts.
  if (!started)
    schedulerRunning_ = false;
  return started;
}

// The background token leaves the pauses at full length: with 30 seconds and three projects the
// caller is blocked for at least 90 seconds.
void SyncManager::runScheduledSync(const base::Context& /*ctx*/) {
  runPass(base::Context::Background());
}

// Each sync fetches the project list again, so a project deleted since the pass began fails as not
// found and is reported like other failures.
void SyncManager::runPass(const base::Context& wake) {
  base::Log("Running scheduled S3 sync for all projects...");
  auto projects = apiClient_->GetProjects();
  // Gives up this pass only; the scheduler tries again at its next tick.
  if (!projects) {
    base::Log("Failed to get projects for sync: {}", projects.error().message());
    return;
  }
  for (const auto& project : *projects) {
    if (project.ID.empty())
      continue;
    base::Log("Running sync for project: {} ({})", project.ProjectName, project.ID);
    if (auto synced = SyncProjectWithS3(wake, project.ID); !synced) {
      base::Log("Failed to sync project {}: {}", project.ProjectName, synced.error().message());
      progressTracker_.EmitSyncError(project.ID, project.ProjectName, synced.error());
    } else {
      base::Log("Successfully synced project: {}", project.ProjectName);
    }
    if (wake.WaitFor(schedule_.betweenProjects))
      return;  // the manager is going away
  }
  base::Log("Completed scheduled S3 sync for all projects");
}

}  // namespace cloud
