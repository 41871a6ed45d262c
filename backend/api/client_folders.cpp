/*
 * Maps each folder operation to a method, a path below the project's folders and, where needed, a
 * JSON body. Two helpers build the paths and escape the IDs, while query values are escaped by the
 * operation that adds them. Reads decode one record or a list, and the commands without a result
 * report only whether the request succeeded. Nothing is kept between calls, so a change made
 * through one operation shows up elsewhere only when the folders are fetched again.
 */
#include <fmt/format.h>

#include "api/client.h"
#include "api/folders.h"
#include "net/escape.h"

namespace api {
namespace {

// "/projects/{project}/folders" followed by `rest`.
std::string foldersPath(std::string_view projectID, std::string_view rest = "") {
  // The rest is appended unescaped, so it must bring its own leading "/" or "?" and have its
  // values escaped already. Left empty, the path names the whole folder collection.
  return fmt::format("/projects/{}/folders{}", net::PathEscape(projectID), rest);
}

// "/projects/{project}/folders/{folder}" followed by `rest`.
std::string folderPath(std::string_view projectID, std::string_view folderID,
                       std::string_view rest = "") {
  // Project "7", folder "12" and "/ancestors" give "/projects/7/folders/12/ancestors". The
  // formatted temporary lives until foldersPath has returned, so passing it as a view is sound.
  return foldersPath(projectID, fmt::format("/{}{}", net::PathEscape(folderID), rest));
}

}  // namespace

base::Result<std::vector<ProjectFolder>> Client::GetProjectFolders(
    std::string_view projectID) const {
  return call<std::vector<ProjectFolder>>("failed to get project folders", "GET",
                                          foldersPath(projectID));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectFoldersByParent(
    std::string_view projectID, std::string_view parentFolderID) const {
  // The filter is sent even for an empty parent ID, as "?parent_folder_id=", so this never turns
  // into the unfiltered request of GetProjectFolders.
  return call<std::vector<ProjectFolder>>(
      "failed to get project folders by parent", "GET",
      foldersPath(projectID, "?parent_folder_id=" + net::QueryEscape(parentFolderID)));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectFoldersByPath(
    std::string_view projectID, std::string_view path) const {
  // Filters the collection and so answers with a list; GetProjectFolderByPath asks a separate
  // endpoint for a single record.
  return call<std::vector<ProjectFolder>>(
      "failed to get project folders by path", "GET",
      foldersPath(projectID, "?path=" + net::QueryEscape(path)));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectFoldersByDepth(
    std::string_view projectID, std::int64_t depth) const {
  // A number needs no escaping, and a negative depth goes out unchanged.
  return call<std::vector<ProjectFolder>>("failed to get project folders by depth", "GET",
                                          foldersPath(projectID, fmt::format("?depth={}", depth)));
}

base::Result<ProjectFolder> Client::GetProjectFolder(std::string_view projectID,
                                                     std::string_view folderID) const {
  return call<ProjectFolder>("failed to get project folder", "GET",
                             folderPath(projectID, folderID));
}

base::Result<ProjectFolder> Client::GetProjectFolderByPath(std::string_view projectID,
                                                           std::string_view path) const {
  // The folder's path goes into a query value, not into the URL's own segments, so its slashes
  // cannot be taken for parts of the endpoint.
  return call<ProjectFolder>("failed to get project folder by path", "GET",
                             foldersPath(projectID, "/by_path?path=" + net::QueryEscape(path)));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectFolderAncestors(
    std::string_view projectID, std::string_view folderID) const {
  return call<std::vector<ProjectFolder>>("failed to get project folder ancestors", "GET",
                                          folderPath(projectID, folderID, "/ancestors"));
}

base::Result<std::vector<ProjectFolder>> Client::GetProjectFolderDescendants(
    std::string_view projectID, std::string_view folderID) const {
  return call<std::vector<ProjectFolder>>("failed to get project folder descendants", "GET",
                                          folderPath(projectID, folderID, "/descendants"));
}

base::Result<FolderContentsResponse> Client::GetProjectFolderContents(std::string_view projectID,
                                                                      std::string_view path) const {
  // Without a path the service answers for the project's top level.
  const std::string query = path.empty() ? "" : "?path=" + net::QueryEscape(path);
  // The query is a named string because foldersPath takes a view of it.
  return call<FolderContentsResponse>("failed to get folder contents", "GET",
                                      foldersPath(projectID, query));
}

base::Result<ProjectFolder> Client::CreateProjectFolder(
    std::string_view projectID, std::string_view name,
    const std::optional<std::string>& parentFolderID) const {
  // The outer braces fill the request and the inner ones the folder record nested in it. A missing
  // parent is handed on as an empty optional, not as an empty string.
  const CreateFolderRequest body{{std::string(name), parentFolderID}};
  return call<ProjectFolder>("failed to create project folder", "POST", foldersPath(projectID),
                             body);
}

base::Result<ProjectFolder> Client::UpdateProjectFolder(
    std::string_view projectID, std::string_view folderID, std::string_view name,
    const std::optional<std::string>& parentFolderID) const {
  // Only the name and the parent are set; the size and object count keep their defaults, since
  // UpdateProjectFolderStatistics is the operation that writes them.
  UpdateFolderRequest body;
  body.Folder.Name = name;
  body.Folder.ParentFolderID = parentFolderID;
  return call<ProjectFolder>("failed to update project folder", "PATCH",
                             folderPath(projectID, folderID), body);
}

base::Result<ProjectFolder> Client::UpdateProjectFolderStatistics(std::string_view projectID,
                                                                  std::string_view folderID,
                                                                  std::int64_t sizeBytes,
                                                                  std::int64_t objectCount) const {
  // Uses the same record, method and path as UpdateProjectFolder but fills only the numbers, so
  // the two operations differ just in the fields they set. A field added to the shared record
  // affects both.
  UpdateFolderRequest body;
  body.Folder.SizeBytes = sizeBytes;
  body.Folder.ObjectCount = objectCount;
  return call<ProjectFolder>("failed to update project folder statistics", "PATCH",
                             folderPath(projectID, folderID), body);
}

base::Status Client::DeleteProjectFolder(std::string_view projectID,
                                         std::string_view folderID) const {
  // No answer record is asked for, so a 204 without a body and a 200 with one are both success.
  return exec("failed to delete project folder", "DELETE", folderPath(projectID, folderID));
}

base::Result<BatchCreateFoldersResponse> Client::BatchCreateProjectFolders(
    std::string_view projectID, const std::vector<std::string>& paths) const {
  // All paths go in one request, and an empty list is sent like any other rather than answered
  // here.
  return call<BatchCreateFoldersResponse>("failed to batch create folders", "POST",
                                          foldersPath(projectID, "/batch_create"),
                                          BatchCreateFoldersRequest{paths});
}

base::Status Client::BatchUpdateFolderStats(std::string_view projectID,
                                            const std::vector<KeyedTable>& updates) const {
  // The per-folder outcome is decoded, so that a malformed answer is an error, but not returned.
  if (auto result = call<BatchUpdateStatsResult>("failed to batch update folder stats", "PATCH",
                                                 foldersPath(projectID, "/batch_update_stats"),
                                                 BatchUpdateStatsRequest{updates});
      !result) {
    // The call has already added the context, and wrapping the error again would repeat it.
    return base::Fail(result.error());
  }
  // Reaching this point means a status below 400 and an answer that was either empty or well
  // formed. Whatever it says about single folders stays unseen by the caller.
  return {};
}

base::Result<BatchCheckExistenceResponse> Client::BatchCheckFolderExistence(
    std::string_view projectID, const std::vector<std::string>& paths) const {
  // This only asks a question, yet it is a POST because the list of paths travels in the body.
  return call<BatchCheckExistenceResponse>("failed to batch check folder existence", "POST",
                                           foldersPath(projectID, "/batch_check_existence"),
                                           BatchCheckExistenceRequest{paths});
}

base::Status Client::RefreshProjectFolderStats(std::string_view projectID) const {
  // Sent without a body, and no statistics come back: a caller who wants the new numbers has to
  // fetch the folders again.
  return exec("failed to refresh project folder stats", "POST",
              foldersPath(projectID, "/refresh_all_stats"));
}

base::Status Client::RecalculateProjectFolderStats(std::string_view projectID) const {
  // Differs from the refresh above in endpoint and error context only; what each one computes is
  // decided by the service.
  return exec("failed to recalculate project folder stats", "POST",
              foldersPath(projectID, "/recalculate_stats"));
}

}  // namespace api
