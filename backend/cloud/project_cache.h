#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/projects.h"
#include "base/error.h"
#include "cloud/api_client.h"

namespace cloud {

// Keeps every project record the service ever listed, so that uploads, downloads and listings can
// find a project's name, bucket, region and endpoint by its ID without asking each time. Cached
// records never expire: the list is fetched again only when a lookup misses (or the cache is
// empty for GetAllProjects), and then every listed project is stored anew while projects the
// service no longer lists stay.
//
// Threads: every member may be called from any thread. Lookups take the read lock, stores the
// write lock; no lock is held while the service is asked. Failures are never cached. The records
// handed out are shared and must not be changed.
class ProjectCache {
 public:
  // `apiClient` must not be null.
  explicit ProjectCache(std::shared_ptr<const APIClient> apiClient);

  // The cached record, or the one the freshly fetched list holds. Errors:
  // "failed to get projects: <service error>", "project not found with ID: <id>" (the fetched
  // projects are cached all the same).
  base::Result<std::shared_ptr<const api::Project>> GetProject(std::string_view projectID);

  // Copies of every cached project in no fixed order; when none is cached, the service's list in
  // its order (and it is cached). Error: "failed to get projects: <service error>".
  base::Result<std::vector<api::Project>> GetAllProjects();

  void ClearCache();

 private:
  // Fetches the list and stores every project of it.
  base::Result<std::vector<std::shared_ptr<const api::Project>>> fetchAll();

  const std::shared_ptr<const APIClient> apiClient_;
  std::map<std::string, std::shared_ptr<const api::Project>, std::less<>> projectCache_;
  mutable std::shared_mutex cacheMutex_;
};

}  // namespace cloud
