/*
 * Turns storage browsing, statistics, database file lists, synchronization and ZIP requests into
 * service calls. Each operation builds its path from the escaped project ID, adds the query parts
 * that have a value, and leaves sending, decoding and error context to the shared call and exec
 * helpers. The private folder record is needed because one browse endpoint is read in two shapes.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.h"
#include "api/files.h"
#include "api/folders.h"
#include "net/escape.h"

namespace api {
namespace {

// The storage browse answer read as folder records.
struct S3BrowseFolders {
  std::vector<ProjectFolder> Folders;
  std::string Path;
};

}  // namespace
}  // namespace api

// A specialization of a base template cannot be declared inside api, so that namespace is closed
// here and reopened below. It must also stand before the first call that decodes S3BrowseFolders.
template <>
struct base::Record<api::S3BrowseFolders> {
  static constexpr std::string_view kName = "S3BrowseFolders";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Folders", "folders", &api::S3BrowseFolders::Folders),
                      base::Field("Path", "path", &api::S3BrowseFolders::Path));
};

namespace api {
namespace {

// "/projects/{project}/{endpoint}".
std::string projectPath(std::string_view projectID, std::string_view endpoint) {
  // Only the project ID is escaped; the endpoint goes in as it stands and must already be fit for
  // a path.
  return fmt::format("/projects/{}/{}", net::PathEscape(projectID), endpoint);
}

// `path` followed by "?" and the parts joined by "&"; `path` alone when there are none.
std::string withQuery(std::string path, const std::vector<std::string>& parts) {
  if (parts.empty())
    return path;
  // Parts must arrive escaped, since a raw "&" in a value would split it in two. "page=2" and
  // "per_page=50" give "?page=2&per_page=50".
  return fmt::format("{}?{}", path, fmt::join(parts, "&"));
}

// `path` with "?<key>=<value>" when the value is not empty.
std::string withOptionalQuery(std::string path, std::string_view key, std::string_view value) {
  if (value.empty())
    return path;
  return withQuery(std::move(path), {fmt::format("{}={}", key, net::QueryEscape(value))});
}

}  // namespace

base::Result<S3BrowseResponse> Client::BrowseProjectS3(std::string_view projectID,
                                                       std::string_view path) const {
  return call<S3BrowseResponse>(
      "failed to browse S3", "GET",
      withOptionalQuery(projectPath(projectID, "s3_browse"), "path", path));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectS3Browse(std::string_view projectID,
                                                                    std::string_view path) const {
  // Same request as BrowseProjectS3, but the answer is decoded into folder records; the path in it
  // is dropped.
  auto answer =
      call<S3BrowseFolders>("failed to browse S3 folders", "GET",
                            withOptionalQuery(projectPath(projectID, "s3_browse"), "path", path));
  if (!answer)
    return base::Fail(answer.error());
  // The vector is a member of a local, which a plain return would copy rather than move.
  return std::move(answer->Folders);
}

base::Result<ProjectStatistics> Client::GetProjectS3Statistics(std::string_view projectID) const {
  return call<ProjectStatistics>("failed to get S3 statistics", "GET",
                                 projectPath(projectID, "s3_statistics"));
}

base::Result<ProjectStatistics> Client::GetProjectDBStatistics(std::string_view projectID) const {
  return call<ProjectStatistics>("failed to get database statistics", "GET",
                                 projectPath(projectID, "db_statistics"));
}

base::Result<std::vector<FileInfo>> Client::GetProjectDBFiles(std::string_view projectID,
                                                              std::string_view folderPath) const {
  return call<std::vector<FileInfo>>(
      "failed to get database files", "GET",
      withOptionalQuery(projectPath(projectID, "db_files"), "folder_path", folderPath));
}

base::Result<PaginatedFileResponse> Client::GetProjectDBFilesPaginated(std::string_view projectID,
                                                                       std::string_view folderPath,
                                                                       std::int64_t page,
                                                                       std::int64_t perPage) const {
  // Each filter is judged alone: an empty folder, page 0 and 50 per page give just "?per_page=50".
  // Pages count from 1, so 0 and negative values are left out.
  std::vector<std::string> parts;
  if (!folderPath.empty())
    parts.push_back("folder_path=" + net::QueryEscape(folderPath));
  if (page >= 1)
    parts.push_back(fmt::format("page={}", page));
  if (perPage > 0)
    parts.push_back(fmt::format("per_page={}", perPage));
  return call<PaginatedFileResponse>("failed to get paginated database files", "GET",
                                     withQuery(projectPath(projectID, "db_files"), parts));
}

base::Result<SyncResult> Client::SyncProjectWithS3(std::string_view projectID) const {
  return call<SyncResult>("failed to sync project with S3", "POST",
                          projectPath(projectID, "sync_s3"));
}

base::Status Client::CreateDownloadZip(std::string_view projectID,
                                       const std::vector<std::string>& keys) const {
  // The keys travel in the JSON body and need no URL escaping. The answer's body is not read, so
  // success means only a status below 400.
  return exec("failed to create ZIP download", "POST", projectPath(projectID, "download_zip"),
              DownloadZipRequest{keys});
}

}  // namespace api
