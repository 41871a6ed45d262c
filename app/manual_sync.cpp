/*
 * Works through a fetched project list on the calling thread, handing IDs to the caller's sync
 * function. Nothing is returned, so the log is the only record of failures.
 */
#include "app/manual_sync.h"

#include "base/log.h"

namespace app {

void SyncAllProjects(const base::Context& ctx,
                     const base::Result<std::vector<api::Project>>& projects,
                     const std::function<base::Status(const std::string& projectID)>& sync) {
  if (!projects) {
    base::Log("Failed to get projects for manual sync: {}", projects.error().message());
    return;
  }
  for (const api::Project& project : *projects) {
    // Looked at only between projects: a sync already under way ends early only if it watches the
    // context itself.
    if (ctx.Done())
      return;
    if (project.ID.empty())
      continue;
    base::Log("Manual sync for project: {} ({})", project.ProjectName, project.ID);
    if (auto synced = sync(project.ID); !synced) {
      base::Log("Failed to manually sync project {}: {}", project.ProjectName,
                synced.error().message());
    } else {
      base::Log("Successfully manually synced project: {}", project.ProjectName);
    }
  }
}

}  // namespace app
