#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api_client.h"

namespace support {

// An in-memory service for tests of the coordinator's caches, sync and uploads: a project list and
// storage credentials and sync answers made by the test, upload sessions kept in memory, and a
// record of the requests. The operations a test does not set up fail with "not offered by the
// in-memory service"; folder lookups and creations always do, and are counted.
// Thread-safe; set it up before handing it out.
class MemoryAPIClient final : public cloud::APIClient {
 public:
  using CredentialsFn =
      std::function<base::Result<api::S3Credentials>(std::string_view projectID, std::int64_t)>;
  using SyncFn = std::function<base::Result<api::SyncResult>(std::string_view projectID)>;

  // The list GetProjects answers, or its failure.
  void SetProjects(base::Result<std::vector<api::Project>> projects);
  void SetCredentials(CredentialsFn fn);
  void SetSync(SyncFn fn);
  // Session cancels fail with `err` from now on.
  void RefuseCancels(base::Error err);
  // Called with "complete" or "cancel" and the session ID as such a request arrives, before it is
  // answered, outside the service's lock: a test holds a request there to act meanwhile.
  using SessionRequestHook = std::function<void(std::string_view operation, std::string_view)>;
  void SetSessionRequestHook(SessionRequestHook hook);

  int ProjectListRequests() const { return project_requests_; }
  int CredentialRequests() const { return credential_requests_; }
  // The project IDs of the sync requests, in order.
  std::vector<std::string> SyncRequests() const;
  // Upload sessions are created as "session-1", "session-2", ... with the status "in_progress";
  // complete, fail (merging its meta) and cancel set "completed", "failed" and "cancelled".
  std::vector<api::UploadSession> UploadSessions() const;
  // "<operation> <session ID>" of every session request, in order: create, complete, fail, cancel.
  std::vector<std::string> SessionRequests() const;
  int FolderRequests() const { return folder_requests_; }

  base::Result<std::vector<api::Project>> GetProjects() const override;
  base::Result<api::S3Credentials> GetS3Credentials(std::string_view projectID,
                                                    std::int64_t durationSeconds) const override;
  base::Result<api::SyncResult> SyncProjectWithS3(std::string_view projectID) const override;
  base::Result<api::UploadSession> CreateProjectUploadSession(
      std::string_view projectID, std::string_view targetPath, std::int64_t bytesTotal,
      std::int64_t objectsTotal, const api::KeyedTable& meta) const override;
  base::Result<api::UploadSession> CompleteProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const override;
  base::Result<api::UploadSession> FailProjectUploadSession(
      std::string_view projectID, std::string_view sessionID,
      const api::KeyedTable& meta) const override;
  base::Result<api::UploadSession> CancelProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const override;
  base::Result<std::vector<api::UploadSession>> GetProjectUploadSessions(
      std::string_view projectID) const override;

  base::Result<api::BatchCheckExistenceResponse> BatchCheckFolderExistence(
      std::string_view projectID, const std::vector<std::string>& paths) const override;
  base::Result<api::BatchCreateFoldersResponse> BatchCreateProjectFolders(
      std::string_view projectID, const std::vector<std::string>& paths) const override;
  base::Status BatchUpdateFolderStats(std::string_view projectID,
                                      const std::vector<api::KeyedTable>& updates) const override;
  base::Result<api::ProjectFolder> CreateProjectFolder(
      std::string_view projectID, std::string_view name,
      const std::optional<std::string>& parentFolderID) const override;
  base::Result<api::ProjectFolder> GetProjectFolder(std::string_view projectID,
                                                    std::string_view folderID) const override;
  base::Result<api::ProjectFolder> GetProjectFolderByPath(std::string_view projectID,
                                                          std::string_view path) const override;
  base::Result<std::vector<api::ProjectFolder>> GetProjectFolders(
      std::string_view projectID) const override;
  base::Status RecalculateProjectFolderStats(std::string_view projectID) const override;
  base::Status RefreshProjectFolderStats(std::string_view projectID) const override;
  base::Result<api::ProjectFolder> UpdateProjectFolderStatistics(
      std::string_view projectID, std::string_view folderID, std::int64_t sizeBytes,
      std::int64_t objectCount) const override;

 private:
  // Calls the session request hook, if set, outside mu_.
  void hookSessionRequest(std::string_view operation, std::string_view sessionID) const;
  // Records "<operation> <session ID>", sets the session's status and merges `meta` into its
  // own; mu_ must be held.
  base::Result<api::UploadSession> finishSession(std::string_view operation,
                                                 std::string_view sessionID,
                                                 const std::string& status,
                                                 const api::KeyedTable& meta) const;

  mutable std::mutex mu_;
  base::Result<std::vector<api::Project>> projects_ = std::vector<api::Project>{};
  CredentialsFn credentials_;
  SyncFn sync_;
  mutable std::vector<std::string> sync_requests_;
  std::optional<base::Error> cancel_failure_;
  SessionRequestHook session_hook_;
  mutable std::vector<api::UploadSession> sessions_;
  mutable std::vector<std::string> session_requests_;
  mutable std::atomic<int> folder_requests_{0};
  mutable std::atomic<int> project_requests_{0};
  mutable std::atomic<int> credential_requests_{0};
};

}  // namespace support
