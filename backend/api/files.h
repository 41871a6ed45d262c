/*
 * Defines the data exchanged about stored files: file records and their pages, storage browsing,
 * project totals, sync results and the zip download request. The structs hold values and have no
 * behaviour. Each has a base::Record specialization further down that gives the JSON key of every
 * member, and larger records such as a page or a browse reply are built from smaller ones that
 * have tables of their own. A member added to a struct also needs an entry in its table.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/credentials.h"
#include "base/record.h"
#include "base/time.h"

namespace api {

// One stored object: a file record of the service, or an entry of a storage listing.
struct FileInfo {
  // For the key "a/b/c.txt" the name is "c.txt". Use the key to address the object, since two
  // folders can hold files with the same name.
  std::string Key;   // the full storage key
  std::string Name;  // the last part of the key
  // The exact number to calculate with; FormattedSize is text and should not be parsed back.
  std::int64_t Size = 0;
  base::Time LastModified;
  std::string FormattedSize;  // for display
};

// One page of a project's file records.
struct PaginatedFileResponse {
  std::vector<FileInfo> Files;
  // The zero initializers here and in the other structs matter: without them the integers of a
  // locally declared record would be indeterminate until something was decoded into them.
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  // Arrives from the service as a separate number and is not derived from Files, which holds one
  // page only.
  std::int64_t TotalCount = 0;
  std::int64_t TotalPages = 0;
};

// A folder as the storage browse lists it.
struct FolderInfo {
  // A number here, while ProjectFolder in folders.h identifies a folder by a string, so the two
  // cannot be compared directly.
  std::int64_t ID = 0;
  std::string Key;
  std::string Name;
  std::int64_t SizeBytes = 0;
  std::int64_t ObjectCount = 0;
  std::string Type;
  std::string Source;
};

// GET /projects/{id}/s3_browse.
struct S3BrowseResponse {
  std::vector<FolderInfo> Folders;
  // Brings a secret into the browse reply, so the rule against logging S3Credentials extends to
  // the whole S3BrowseResponse. It is held by value, which is why credentials.h must be included
  // and a forward declaration would not do.
  S3Credentials TemporaryCredentials;
  std::string Path;
};

// A project's totals, counted in storage or in the service's records.
struct ProjectStatistics {
  std::int64_t TotalFiles = 0;
  std::int64_t TotalSize = 0;
  std::int64_t TotalFolders = 0;
  // Decoded separately from TotalSize; changing one in memory does not update the other.
  std::string FormattedSize;
  base::Time LastUpdated;
};

// What the service changed in its records to match the project's storage.
struct SyncResult {
  // Starts as false, so a result that was never filled in does not look like a success. Nothing
  // here ties it to Errors, so look at both.
  bool Success = false;
  std::string Message;
  std::int64_t FilesAdded = 0;
  std::int64_t FilesRemoved = 0;
  std::int64_t FoldersAdded = 0;
  std::int64_t FoldersRemoved = 0;
  // Messages as plain text, with no code or key to say which file or folder each belongs to.
  std::vector<std::string> Errors;
  base::Time StartedAt;
  base::Time CompletedAt;
};

// POST /projects/{id}/download_zip (a flat object).
struct DownloadZipRequest {
  // Full keys as in FileInfo::Key, not the short names.
  std::vector<std::string> Keys;  // storage keys
};

}  // namespace api

// The table must be declared before the first use of base::Record for this type; specializing it
// after it has been instantiated is not valid C++.
template <>
struct base::Record<api::FileInfo> {
  using T = api::FileInfo;
  static constexpr std::string_view kName = "FileInfo";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Key", "key", &T::Key), base::Field("Name", "name", &T::Name),
                      base::Field("Size", "size", &T::Size),
                      base::Field("LastModified", "last_modified", &T::LastModified),
                      base::Field("FormattedSize", "formatted_size", &T::FormattedSize));
};

// Files is a list of FileInfo, whose elements are mapped by the FileInfo table above, so a change
// to that table changes this reply as well.
template <>
struct base::Record<api::PaginatedFileResponse> {
  using T = api::PaginatedFileResponse;
  static constexpr std::string_view kName = "PaginatedFileResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Files", "files", &T::Files), base::Field("Page", "page", &T::Page),
      base::Field("PerPage", "per_page", &T::PerPage),
      base::Field("TotalCount", "total_count", &T::TotalCount),
      base::Field("TotalPages", "total_pages", &T::TotalPages));
};

// No entry is marked kOmitEmpty, so when this record is written a size or count of 0 still
// appears.
template <>
struct base::Record<api::FolderInfo> {
  using T = api::FolderInfo;
  static constexpr std::string_view kName = "FolderInfo";
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &T::ID), base::Field("Key", "key", &T::Key),
      base::Field("Name", "name", &T::Name), base::Field("SizeBytes", "size_bytes", &T::SizeBytes),
      base::Field("ObjectCount", "object_count", &T::ObjectCount),
      base::Field("Type", "type", &T::Type), base::Field("Source", "source", &T::Source));
};

// The credentials appear as a nested object under "temporary_credentials", mapped by the table in
// credentials.h.
template <>
struct base::Record<api::S3BrowseResponse> {
  using T = api::S3BrowseResponse;
  static constexpr std::string_view kName = "S3BrowseResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Folders", "folders", &T::Folders),
      base::Field("TemporaryCredentials", "temporary_credentials", &T::TemporaryCredentials),
      base::Field("Path", "path", &T::Path));
};

template <>
struct base::Record<api::ProjectStatistics> {
  using T = api::ProjectStatistics;
  static constexpr std::string_view kName = "ProjectStatistics";
  static constexpr auto kFields =
      std::make_tuple(base::Field("TotalFiles", "total_files", &T::TotalFiles),
                      base::Field("TotalSize", "total_size", &T::TotalSize),
                      base::Field("TotalFolders", "total_folders", &T::TotalFolders),
                      base::Field("FormattedSize", "formatted_size", &T::FormattedSize),
                      base::Field("LastUpdated", "last_updated", &T::LastUpdated));
};

// Only Errors is marked kOmitEmpty: written without errors, the record has no "errors" key, while
// counts of 0 stay visible.
template <>
struct base::Record<api::SyncResult> {
  using T = api::SyncResult;
  static constexpr std::string_view kName = "SyncResult";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Success", "success", &T::Success),
                      base::Field("Message", "message", &T::Message),
                      base::Field("FilesAdded", "files_added", &T::FilesAdded),
                      base::Field("FilesRemoved", "files_removed", &T::FilesRemoved),
                      base::Field("FoldersAdded", "folders_added", &T::FoldersAdded),
                      base::Field("FoldersRemoved", "folders_removed", &T::FoldersRemoved),
                      base::Field("Errors", "errors", &T::Errors, base::kOmitEmpty),
                      base::Field("StartedAt", "started_at", &T::StartedAt),
                      base::Field("CompletedAt", "completed_at", &T::CompletedAt));
};

// Keys is not marked kOmitEmpty, so an empty selection is still sent as "keys" and not dropped.
template <>
struct base::Record<api::DownloadZipRequest> {
  static constexpr std::string_view kName = "DownloadZipRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Keys", "keys", &api::DownloadZipRequest::Keys));
};
