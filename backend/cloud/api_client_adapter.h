/*
 * Declares the concrete bridge from the coordinator's APIClient interface to api::Client. A caller
 * builds it around a shared client and then uses it through the interface, where each virtual call
 * leads to one client call. The adapter shares ownership of the client, which therefore lives at
 * least as long as the adapter does.
 */
#pragma once

#include <memory>

#include "api/client.h"
#include "cloud/api_client.h"

namespace cloud {

// The service client as the coordinator sees it: every operation is the api::Client operation of
// the same name, unchanged. The interface belongs to the coordinator (it lists what the coordinator
// needs), so the service client stays free of the coordinator and this one file joins the two.
// Threads and errors are those of api::Client.
class APIClientAdapter final : public APIClient {
 public:
  // Explicit, so a client pointer never turns into an adapter unnoticed. The pointer must not be
  // null, since no method tests it.
  explicit APIClientAdapter(std::shared_ptr<const api::Client> client);

  // The override keyword on this and the following methods ties their signatures to APIClient: a
  // changed parameter type or a lost const becomes a compile error instead of a new, unrelated
  // method.
  base::Result<api::BatchCheckExistenceResponse> BatchCheckFolderExistence(
      std::string_view projectID, const std::vector<std::string>& paths) const override;
  base::Result<api::BatchCreateFoldersResponse> BatchCreateProjectFolders(
      std::string_view projectID, const std::vector<std::string>& paths) const override;
  base::Status BatchUpdateFolderStats(std::string_view projectID,
                                      const std::vector<api::KeyedTable>& updates) const override;
  base::Result<api::UploadSession> CancelProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const override;
  base::Result<api::UploadSession> CompleteProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const override;
  // The optional is taken by const reference, so a caller that passes a plain std::string creates
  // a temporary that lasts for the call.
  base::Result<api::ProjectFolder> CreateProjectFolder(
      std::string_view projectID, std::string_view name,
      const std::optional<std::string>& parentFolderID) const override;
  base::Result<api::UploadSession> CreateProjectUploadSession(
      std::string_view projectID, std::string_view targetPath, std::int64_t bytesTotal,
      std::int64_t objectsTotal, const api::KeyedTable& meta) const override;
  base::Result<api::UploadSession> FailProjectUploadSession(
      std::string_view projectID, std::string_view sessionID,
      const api::KeyedTable& meta) const override;
  base::Result<api::ProjectFolder> GetProjectFolder(std::string_view projectID,
                                                    std::string_view folderID) const override;
  base::Result<api::ProjectFolder> GetProjectFolderByPath(std::string_view projectID,
                                                          std::string_view path) const override;
  base::Result<std::vector<api::ProjectFolder>> GetProjectFolders(
      std::string_view projectID) const override;
  base::Result<std::vector<api::UploadSession>> GetProjectUploadSessions(
      std::string_view projectID) const override;
  base::Result<std::vector<api::Project>> GetProjects() const override;
  base::Result<api::S3Credentials> GetS3Credentials(std::string_view projectID,
                                                    std::int64_t durationSeconds) const override;
  base::Status RecalculateProjectFolderStats(std::string_view projectID) const override;
  base::Status RefreshProjectFolderStats(std::string_view projectID) const override;
  base::Result<api::SyncResult> SyncProjectWithS3(std::string_view projectID) const override;
  base::Result<api::ProjectFolder> UpdateProjectFolderStatistics(
      std::string_view projectID, std::string_view folderID, std::int64_t sizeBytes,
      std::int64_t objectCount) const override;

 private:
  // Both the pointer and the client behind it are const: the adapter cannot be pointed at another
  // client after construction, and it can call only the client's const operations. The const
  // pointer also rules out assigning one adapter to another.
  const std::shared_ptr<const api::Client> client_;
};

}  // namespace cloud
