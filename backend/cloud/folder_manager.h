#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/folders.h"
#include "base/context.h"
#include "base/error.h"
#include "cloud/api_client.h"
#include "cloud/path_manager.h"

namespace cloud {

// What a registration found or created.
struct FolderCreationResult {
  // The uploaded folder's record first, then those of its subfolders in walk order. Siblings
  // whose names give the same label ("a b", "a-b") each have a record of their own, named as in
  // their objects' keys ("a_b", "a_b_2"; see s3::FolderLabels).
  std::vector<std::shared_ptr<const api::ProjectFolder>> CreatedFolders;
  std::int64_t TotalFiles = 0;  // regular files in the local tree
  std::int64_t TotalSize = 0;   // their total size in bytes
};

// One entry of a batch statistics update; sent as {"folder_id", "size_bytes", "object_count"}.
struct BatchFolderUpdate {
  std::string FolderID;
  std::int64_t SizeBytes = 0;
  int ObjectCount = 0;
};

// Registers an uploaded local folder tree with the service as folder records, each under its
// parent record and found by its tree path, reusing the records that exist already, so that
// registering the same tree again creates nothing. Also passes statistics and lookup requests on
// to the service.
//
// Holds no state between calls: any number of registrations may run at once from any threads.
// Two registrations of the same tree may both find a record missing and both create it; the
// service decides what the second creation yields. A registration runs to its end once started:
// the token reaches only the file count.
class FolderManager {
 public:
  // `apiClient` must not be null; `pathManager` must outlive the manager.
  FolderManager(std::shared_ptr<const APIClient> apiClient, const PathManager& pathManager);

  // Ensures the records of `localPath` (under the tree path `targetPath`) and of every folder
  // below it, and counts the tree's files. A subfolder's record is named by its label, unique
  // among its siblings, and its tree path is made of those labels: the same labels as in the keys
  // the upload engine gave the folder's objects (s3::FolderLabels, from the same listing).
  // `destination` is the folder the user chose, with "/" between names ("" or "Root" for the
  // project's top); a subfolder whose parent cannot be determined is placed under its record, or at
  // the top when it has none. Folders whose record cannot be created are left out with a warning
  // line. Errors: "failed to create root folder: <cause>", "failed to walk directory structure:
  // <cause>" (records made until then stay).
  base::Result<FolderCreationResult> CreateFolderStructure(const base::Context& ctx,
                                                           std::string_view projectID,
                                                           std::string_view localPath,
                                                           std::string_view targetPath,
                                                           std::string_view destination) const;

  // Statistics are kept by the service itself now: these two only log a note.
  void UpdateFolderStatistics(const base::Context& ctx, std::string_view projectID,
                              std::string_view folderID, std::int64_t sizeBytes,
                              int objectCount) const;
  void UpdateFolderStatisticsDistributed(
      const base::Context& ctx, std::string_view projectID,
      const std::vector<std::shared_ptr<const api::ProjectFolder>>& folders, std::string_view path,
      std::int64_t sizeBytes, int objectCount) const;

  // Nothing is sent for an empty list. Error: "failed to batch update folder statistics: <cause>".
  base::Status BatchUpdateFolderStatistics(const base::Context& ctx, std::string_view projectID,
                                           const std::vector<BatchFolderUpdate>& updates) const;
  // Error: "failed to refresh project statistics: <cause>".
  base::Status RefreshProjectStatistics(const base::Context& ctx, std::string_view projectID) const;
  // Error: "failed to recalculate project statistics: <cause>".
  base::Status RecalculateProjectStatistics(const base::Context& ctx,
                                            std::string_view projectID) const;

  // The service's answers, errors unchanged.
  base::Result<std::vector<std::shared_ptr<const api::ProjectFolder>>> GetProjectFolders(
      const base::Context& ctx, std::string_view projectID) const;
  base::Result<api::ProjectFolder> GetProjectFolder(const base::Context& ctx,
                                                    std::string_view projectID,
                                                    std::string_view folderID) const;
  base::Result<api::ProjectFolder> GetProjectFolderByPath(const base::Context& ctx,
                                                          std::string_view projectID,
                                                          std::string_view path) const;

 private:
  using FolderRef = std::shared_ptr<const api::ProjectFolder>;

  // Finds the uploaded folder's record at `treePath` or creates it under the record of the path's
  // parent (at the top when that has none).
  base::Result<FolderRef> ensureRootFolder(std::string_view projectID, std::string_view treePath,
                                           std::string_view name) const;
  // Finds a subfolder's record at `treePath` or creates it, choosing its parent by the number of
  // labels of the path; a missing parent record is ensured first from the local parent folder.
  // `folderPath` is the local folder, `relativePath` its path below the uploaded folder.
  base::Result<FolderRef> ensureSubfolder(std::string_view projectID, std::string_view treePath,
                                          std::string_view name, std::string_view folderPath,
                                          std::string_view relativePath,
                                          std::string_view destination,
                                          const FolderRef& root) const;
  base::Result<FolderRef> lookup(std::string_view projectID, std::string_view treePath) const;
  base::Result<FolderRef> create(std::string_view projectID, std::string_view name,
                                 const FolderRef& parent) const;

  const std::shared_ptr<const APIClient> apiClient_;
  const PathManager& pathManager_;
};

}  // namespace cloud
