/*
 * Declares the abstract boundary between the transfer code and the remote project service,
 * covering folders, upload sessions, folder statistics and credentials. Callers hold it through a
 * pointer to const, as CredentialManager does, and APIClientAdapter fulfils it by forwarding to
 * api::Client. Operations that yield data return a Result, and those with nothing to hand back
 * return a Status, so failures travel as values in both cases.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "api/files.h"
#include "api/folders.h"
#include "api/keyed_table.h"
#include "api/projects.h"
#include "api/upload_sessions.h"
#include "base/error.h"

namespace cloud {

// The service operations the transfer coordinator uses, so that it can be driven by the real
// client (api::Client implements this) or by a test double. Every operation may be called from
// any thread at the same time; none keeps state. Failures carry the operation's error context
// ("failed to get projects: ...") around the request error.
class APIClient {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~APIClient() = default;

  // An operation added or changed here must be matched in APIClientAdapter, which is final and
  // overrides the whole set; otherwise it stays abstract or its override no longer compiles.
  virtual base::Result<api::BatchCheckExistenceResponse> BatchCheckFolderExistence(
      std::string_view projectID, const std::vector<std::string>& paths) const = 0;
  virtual base::Result<api::BatchCreateFoldersResponse> BatchCreateProjectFolders(
      std::string_view projectID, const std::vector<std::string>& paths) const = 0;
  virtual base::Status BatchUpdateFolderStats(
      std::string_view projectID, const std::vector<api::KeyedTable>& updates) const = 0;
  virtual base::Result<api::UploadSession> CancelProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const = 0;
  virtual base::Result<api::UploadSession> CompleteProjectUploadSession(
      std::string_view projectID, std::string_view sessionID) const = 0;
  // The parent is optional, so a caller can tell "no parent given" (nullopt) from an empty string.
  virtual base::Result<api::ProjectFolder> CreateProjectFolder(
      std::string_view projectID, std::string_view name,
      const std::optional<std::string>& parentFolderID) const = 0;
  virtual base::Result<api::UploadSession> CreateProjectUploadSession(
      std::string_view projectID, std::string_view targetPath, std::int64_t bytesTotal,
      std::int64_t objectsTotal, const api::KeyedTable& meta) const = 0;
  virtual base::Result<api::UploadSession> FailProjectUploadSession(
      std::string_view projectID, std::string_view sessionID,
      const api::KeyedTable& meta) const = 0;
  virtual base::Result<api::ProjectFolder> GetProjectFolder(std::string_view projectID,
                                                            std::string_view folderID) const = 0;
  virtual base::Result<api::ProjectFolder> GetProjectFolderByPath(std::string_view projectID,
                                                                  std::string_view path) const = 0;
  virtual base::Result<std::vector<api::ProjectFolder>> GetProjectFolders(
      std::string_view projectID) const = 0;
  virtual base::Result<std::vector<api::UploadSession>> GetProjectUploadSessions(
      std::string_view projectID) const = 0;
  virtual base::Result<std::vector<api::Project>> GetProjects() const = 0;
  // CredentialManager calls this without holding its cache lock, so several threads may be in it
  // at once, even for the same project. A test double has to allow for that.
  virtual base::Result<api::S3Credentials> GetS3Credentials(std::string_view projectID,
                                                            std::int64_t durationSeconds) const = 0;
  virtual base::Status RecalculateProjectFolderStats(std::string_view projectID) const = 0;
  virtual base::Status RefreshProjectFolderStats(std::string_view projectID) const = 0;
  virtual base::Result<api::SyncResult> SyncProjectWithS3(std::string_view projectID) const = 0;
  // Takes one folder's size and object count as separate values, whereas BatchUpdateFolderStats
  // takes a list of keyed tables for many.
  virtual base::Result<api::ProjectFolder> UpdateProjectFolderStatistics(
      std::string_view projectID, std::string_view folderID, std::int64_t sizeBytes,
      std::int64_t objectCount) const = 0;
};

}  // namespace cloud
