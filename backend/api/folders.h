/*
 * Defines the folder records of a project and the requests and replies for creating, updating and
 * listing them, singly or in batches. The single-folder requests wrap their fields in a "folder"
 * object, while the batch requests put their list at the top level. Optional members and
 * kOmitEmpty work together to decide what a request contains: an unset optional is left out, a set
 * one is sent even if it is 0. As in files.h, every struct has a base::Record table below that
 * must be kept in step with it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/files.h"
#include "api/keyed_table.h"
#include "base/record.h"
#include "base/time.h"

namespace api {

// The service's record of one folder of a project, with its tree path and statistics.
struct ProjectFolder {
  std::string ID;
  std::string ProjectID;
  std::optional<std::string> ParentFolderID;  // absent for a top-level folder
  std::string Name;
  // The record carries its place in the tree twice, as this path and as ParentFolderID with Depth.
  // They are separate values, so changing one in memory leaves the others as they were.
  std::string Path;
  std::int64_t Depth = 0;
  std::int64_t SizeBytes = 0;
  std::int64_t ObjectCount = 0;
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

// POST /projects/{id}/folders: {"folder": {...}}.
struct CreateFolderRequest {
  // Kept as a nested type so that the JSON gets its extra level: the outer struct contributes only
  // the "folder" key.
  struct Fields {
    std::string Name;
    // Leave it unset for a top-level folder; an empty string is a set value and not the same
    // thing.
    std::optional<std::string> ParentFolderID;
  };
  Fields Folder;
};

// PATCH /projects/{id}/folders/{folder}: {"folder": {...}}; what is present is sent, 0 included.
struct UpdateFolderRequest {
  struct Fields {
    // Not optional, unlike the members below: here an empty string itself means that no name is
    // sent, so a folder cannot be renamed to "".
    std::string Name;
    std::optional<std::string> ParentFolderID;
    // Optional because 0 is a real value. Set to 0 it sends "size_bytes": 0, and left unset it
    // sends no key; a plain integer with kOmitEmpty would drop the 0, and an emptied folder could
    // not be reported.
    std::optional<std::int64_t> SizeBytes;
    std::optional<std::int64_t> ObjectCount;
  };
  Fields Folder;
};

// A folder's subfolders and files.
struct FolderContentsResponse {
  // Full records of the same type as a single folder, so each subfolder carries its own ID and
  // statistics.
  std::vector<ProjectFolder> Folders;
  std::vector<FileInfo> Files;
};

// POST /projects/{id}/folders/batch_create.
struct BatchCreateFoldersRequest {
  // Paths, not bare names, and without parent IDs, so the position of a folder has to be read from
  // its path.
  std::vector<std::string> Folders;  // tree paths
};

// A batch can succeed in part, so the reply has counts and errors side by side. Only the created
// folders come back as records; for those that already existed there is just a number.
struct BatchCreateFoldersResponse {
  std::vector<ProjectFolder> CreatedFolders;
  std::int64_t CreatedCount = 0;
  std::int64_t ExistingCount = 0;
  std::vector<std::string> Errors;
};

// POST /projects/{id}/folders/batch_check_existence.
struct BatchCheckExistenceRequest {
  std::vector<std::string> Paths;
};

struct BatchCheckExistenceResponse {
  // There is no list of missing paths. To find them, a caller compares the requested paths with
  // the Path of each folder returned here.
  std::vector<ProjectFolder> ExistingFolders;
};

// PATCH /projects/{id}/folders/batch_update_stats.
struct BatchUpdateStatsRequest {
  // Tables instead of a struct, so the compiler does not check the keys: a misspelled one builds
  // without a warning.
  std::vector<KeyedTable> Updates;
};

struct BatchUpdateStatsResult {
  std::int64_t Successful = 0;
  // Entries are tables as in the request, while successes are only counted, so a caller can look
  // into the failures but not list what was updated.
  std::vector<KeyedTable> Failed;
};

}  // namespace api

// Only the parent is marked kOmitEmpty, so a top-level folder is written without
// "parent_folder_id", while a depth, size or count of 0 is still written.
template <>
struct base::Record<api::ProjectFolder> {
  using T = api::ProjectFolder;
  static constexpr std::string_view kName = "ProjectFolder";
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &T::ID), base::Field("ProjectID", "project_id", &T::ProjectID),
      base::Field("ParentFolderID", "parent_folder_id", &T::ParentFolderID, base::kOmitEmpty),
      base::Field("Name", "name", &T::Name), base::Field("Path", "path", &T::Path),
      base::Field("Depth", "depth", &T::Depth),
      base::Field("SizeBytes", "size_bytes", &T::SizeBytes),
      base::Field("ObjectCount", "object_count", &T::ObjectCount),
      base::Field("CreatedAt", "created_at", &T::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &T::UpdatedAt));
};

// Name is not marked kOmitEmpty, so an empty name is still sent when creating, unlike in an
// update.
template <>
struct base::Record<api::CreateFolderRequest::Fields> {
  using T = api::CreateFolderRequest::Fields;
  static constexpr std::string_view kName = "CreateFolderRequest.Folder";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Name", "name", &T::Name),
      base::Field("ParentFolderID", "parent_folder_id", &T::ParentFolderID, base::kOmitEmpty));
};

// Maps just the wrapper. The contents of "folder" come from the table for Fields above, so new
// request fields belong there.
template <>
struct base::Record<api::CreateFolderRequest> {
  static constexpr std::string_view kName = "CreateFolderRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Folder", "folder", &api::CreateFolderRequest::Folder));
};

// Every entry is marked kOmitEmpty, which makes the update partial: with only ObjectCount set to
// 3, the "folder" object holds "object_count": 3 and nothing else.
template <>
struct base::Record<api::UpdateFolderRequest::Fields> {
  using T = api::UpdateFolderRequest::Fields;
  static constexpr std::string_view kName = "UpdateFolderRequest.Folder";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Name", "name", &T::Name, base::kOmitEmpty),
      base::Field("ParentFolderID", "parent_folder_id", &T::ParentFolderID, base::kOmitEmpty),
      base::Field("SizeBytes", "size_bytes", &T::SizeBytes, base::kOmitEmpty),
      base::Field("ObjectCount", "object_count", &T::ObjectCount, base::kOmitEmpty));
};

template <>
struct base::Record<api::UpdateFolderRequest> {
  static constexpr std::string_view kName = "UpdateFolderRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Folder", "folder", &api::UpdateFolderRequest::Folder));
};

// Folders and files use their own tables, ProjectFolder from this header and FileInfo from
// files.h.
template <>
struct base::Record<api::FolderContentsResponse> {
  using T = api::FolderContentsResponse;
  static constexpr std::string_view kName = "FolderContentsResponse";
  static constexpr auto kFields = std::make_tuple(base::Field("Folders", "folders", &T::Folders),
                                                  base::Field("Files", "files", &T::Files));
};

template <>
struct base::Record<api::BatchCreateFoldersRequest> {
  static constexpr std::string_view kName = "BatchCreateFoldersRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Folders", "folders", &api::BatchCreateFoldersRequest::Folders));
};

// The counts are written even when 0, but "errors" appears only when there are some.
template <>
struct base::Record<api::BatchCreateFoldersResponse> {
  using T = api::BatchCreateFoldersResponse;
  static constexpr std::string_view kName = "BatchCreateFoldersResponse";
  static constexpr auto kFields =
      std::make_tuple(base::Field("CreatedFolders", "created_folders", &T::CreatedFolders),
                      base::Field("CreatedCount", "created_count", &T::CreatedCount),
                      base::Field("ExistingCount", "existing_count", &T::ExistingCount),
                      base::Field("Errors", "errors", &T::Errors, base::kOmitEmpty));
};

template <>
struct base::Record<api::BatchCheckExistenceRequest> {
  static constexpr std::string_view kName = "BatchCheckExistenceRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Paths", "paths", &api::BatchCheckExistenceRequest::Paths));
};

// A list of found folders is always written, even when it is empty, since the entry is not marked
// kOmitEmpty.
template <>
struct base::Record<api::BatchCheckExistenceResponse> {
  static constexpr std::string_view kName = "BatchCheckExistenceResponse";
  static constexpr auto kFields = std::make_tuple(base::Field(
      "ExistingFolders", "existing_folders", &api::BatchCheckExistenceResponse::ExistingFolders));
};

template <>
struct base::Record<api::BatchUpdateStatsRequest> {
  static constexpr std::string_view kName = "BatchUpdateStatsRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Updates", "updates", &api::BatchUpdateStatsRequest::Updates));
};

// Neither entry is omitted when empty, so a batch without failures is written with an empty
// "failed" list.
template <>
struct base::Record<api::BatchUpdateStatsResult> {
  using T = api::BatchUpdateStatsResult;
  static constexpr std::string_view kName = "BatchUpdateStatsResult";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Successful", "successful", &T::Successful),
                      base::Field("Failed", "failed", &T::Failed));
};
