/*
 * Answers project lookups from an in-memory map and falls back to one full listing request when
 * the map cannot answer. Both getters search under the shared lock, release it, and then call
 * fetchAll, which takes the exclusive lock just to store what came back. Two threads that miss
 * together may both fetch; the later store replaces the earlier records.
 */
#include "cloud/project_cache.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace cloud {

ProjectCache::ProjectCache(std::shared_ptr<const APIClient> apiClient)
    : apiClient_(std::move(apiClient)) {}

base::Result<std::shared_ptr<const api::Project>> ProjectCache::GetProject(
    std::string_view projectID) {
  {
    // The inner scope ends the shared lock before fetchAll runs. std::shared_mutex cannot be
    // upgraded, so keeping it would deadlock on fetchAll's exclusive lock.
    std::shared_lock lock(cacheMutex_);
    if (const auto it = projectCache_.find(projectID); it != projectCache_.end())
      return it->second;
  }
  auto fetched = fetchAll();
  if (!fetched)
    return base::Fail(std::move(fetched.error()));
  // Searches the fetched list instead of the map, so a ClearCache running in between cannot turn a
  // found project into an error.
  for (auto& project : *fetched) {
    if (project->ID == projectID)
      return std::move(project);
  }
  return base::Fail(fmt::format("project not found with ID: {}", projectID));
}

base::Result<std::vector<api::Project>> ProjectCache::GetAllProjects() {
  std::vector<api::Project> projects;
  {
    std::shared_lock lock(cacheMutex_);
    for (const auto& [id, project] : projectCache_)
      projects.push_back(*project);
  }
  if (!projects.empty())
    return projects;
  auto fetched = fetchAll();
  if (!fetched)
    return base::Fail(std::move(fetched.error()));
  for (const auto& project : *fetched)
    projects.push_back(*project);
  return projects;
}

void ProjectCache::ClearCache() {
  std::unique_lock lock(cacheMutex_);
  projectCache_.clear();
}

base::Result<std::vector<std::shared_ptr<const api::Project>>> ProjectCache::fetchAll() {
  auto listed = apiClient_->GetProjects();
  if (!listed)
    return base::Fail(base::Wrap("failed to get projects", std::move(listed.error())));
  std::vector<std::shared_ptr<const api::Project>> projects;
  projects.reserve(listed->size());
  for (auto& project : *listed)
    projects.push_back(std::make_shared<const api::Project>(std::move(project)));

  std::unique_lock lock(cacheMutex_);
  // Replaces the pointer and not the record, so records handed out earlier stay valid with their
  // old contents.
  for (const auto& project : projects)
    projectCache_.insert_or_assign(project->ID, project);
  return projects;
}

}  // namespace cloud
