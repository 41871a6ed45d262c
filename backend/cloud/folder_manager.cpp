/*
 * Turns a local folder tree into folder records at the service, and forwards statistics and lookup
 * requests. A registration first ensures the uploaded folder's record, then derives labels from a
 * listing of the tree, walks the subfolders and ensures a record for each, and counts the files
 * last. Ensuring means looking a tree path up and creating the record only when the lookup fails.
 * The uploaded folder's record has to come first, because the subfolders may need it as their
 * parent. Failing to ensure that record or to walk the tree ends the registration, while a failed
 * subfolder or count is only logged.
 */
#include "cloud/folder_manager.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "cloud/folder_walk.h"
#include "cloud/s3/upload/folder_labels.h"
#include "file/select.h"
#include "storage/local_lister.h"
#include "utils/filepath.h"

namespace cloud {
namespace {

// `treePath` without its last label ("a.b.c" -> "a.b").
std::string_view withoutLastLabel(std::string_view treePath) {
  // Without the check, a path with no dot would come back whole, because substr(0, npos) keeps
  // everything, and a folder would then appear to be its own parent.
  const auto dot = treePath.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : treePath.substr(0, dot);
}

// The last label of `treePath` ("a.b.c" -> "c").
std::string_view lastLabel(std::string_view treePath) {
  // With no dot, rfind gives npos, and adding 1 wraps it to 0, so a single label is returned
  // whole.
  return treePath.substr(treePath.rfind('.') + 1);
}

// Counts the dots and adds one: "a.b.c" has two dots and so three labels. An empty path also
// counts as one label, so the callers treat it like a path without a parent.
std::size_t labelCount(std::string_view treePath) {
  return static_cast<std::size_t>(std::ranges::count(treePath, '.')) + 1;
}

}  // namespace

FolderManager::FolderManager(std::shared_ptr<const APIClient> apiClient,
                             const PathManager& pathManager)
    : apiClient_(std::move(apiClient)), pathManager_(pathManager) {}

base::Result<FolderCreationResult> FolderManager::CreateFolderStructure(
    const base::Context& ctx, std::string_view projectID, std::string_view localPath,
    std::string_view targetPath, std::string_view destination) const {
  base::Log("Creating folder structure for: {}", localPath);
  // The record is looked up by `targetPath`, but when it has to be created the service gets only
  // this name and the parent's ID.
  const std::string rootName = pathManager_.SanitizeForLtree(utils::BaseName(localPath));
  auto root = ensureRootFolder(projectID, targetPath, rootName);
  if (!root)
    return base::Fail(base::Wrap("failed to create root folder", std::move(root.error())));

  FolderCreationResult result;
  // Copies the shared pointer instead of moving it, because the walk below still passes `*root` on
  // as a possible parent.
  result.CreatedFolders.push_back(*root);
  base::Log("Created root folder: {} (ID: {})", (*root)->Name, (*root)->ID);

  // The labels the upload engine gave the folders in their objects' keys, from the same listing,
  // so that each record names the folder its objects are under. The listing fails only when its
  // token ends, and a registration does not watch one.
  const auto listed = storage::ListLocal(base::Context(), localPath);
  // A failed listing counts as an empty one here, so it does not end the registration.
  const s3::FolderLabels labels = s3::FolderLabels::FromListing(
      &pathManager_, localPath, listed.value_or(std::vector<storage::LocalEntry>{}));
  // The lambda returns nothing, so a folder that fails cannot stop the walk. It captures this
  // call's locals by reference and must not be kept beyond the walk.
  auto walked = WalkFolders(localPath, [&](const WalkedFolder& folder) {
    // One label for each folder on the way down, the last being this folder's own. back() relies
    // on the list not being empty.
    const std::vector<std::string> folderLabels = labels.Labels(folder.relativePath);
    const std::string& name = folderLabels.back();
    const std::string relativeTree = fmt::format("{}", fmt::join(folderLabels, "."));
    // With labels "a" and "b_2" and the target path "docs", the tree path is "docs.a.b_2". With an
    // empty target path or "root" it is just "a.b_2", so the number of labels, by which
    // ensureSubfolder picks the parent, depends on the target too.
    const std::string treePath = targetPath.empty() || targetPath == "root"
                                     ? relativeTree
                                     : fmt::format("{}.{}", targetPath, relativeTree);
    base::Log("Creating subfolder: {}", name);
    base::Log("  - Source path: {}", folder.path);
    base::Log("  - Relative path: {}", folder.relativePath);
    base::Log("  - Target ltree path: {}", treePath);

    auto created = ensureSubfolder(projectID, treePath, name, folder.path, folder.relativePath,
                                   destination, *root);
    if (!created) {
      base::Log("Warning: Failed to create subfolder {}: {}", name, created.error().message());
      // Skips only this folder's entry in the result. Folders below it are still handled, and they
      // may try again to create this one as their missing parent.
      return;
    }
    base::Log("Successfully created subfolder: {} (ID: {}, Parent: {})", (*created)->Name,
              (*created)->ID, base::FormatRecord((*created)->ParentFolderID));
    // Must stay after the log line, since the move leaves `*created` null.
    result.CreatedFolders.push_back(std::move(*created));
  });
  if (!walked)
    return base::Fail(base::Wrap("failed to walk directory structure", std::move(walked.error())));

  const auto [counted, countErr] =
      file::FileManager().CountFilesInDirectory(ctx, std::string(localPath));
  // The records exist by now, so a failed count does not fail the registration; both totals just
  // stay 0.
  if (countErr) {
    base::Log("Warning: Failed to count files in directory: {}", countErr->message());
  } else {
    result.TotalFiles = counted.TotalFiles;
    result.TotalSize = counted.TotalSize;
  }
  base::Log("Successfully created {} folders total", result.CreatedFolders.size());
  return result;
}

// Returns the record found at `treePath`, or creates one from `name` and the parent's record. A
// lookup error of whatever kind leads on to the creation, and if that fails too, the caller gets
// the creation's error.
base::Result<FolderManager::FolderRef> FolderManager::ensureRootFolder(
    std::string_view projectID, std::string_view treePath, std::string_view name) const {
  base::Log("Checking if folder exists at path: {}", treePath);
  auto existing = lookup(projectID, treePath);
  if (existing) {
    base::Log("Folder already exists: {} (ID: {}, Path: {})", (*existing)->Name, (*existing)->ID,
              (*existing)->Path);
    return existing;
  }
  base::Log("Error checking folder existence: {}", existing.error().message());

  FolderRef parent;
  // A path of one label has no parent to look for. For "a.b.c" the parent is looked up at "a.b".
  if (labelCount(treePath) == 1) {
    base::Log("Creating folder {} at root level (no parent)", name);
  } else if (const auto parentPath = withoutLastLabel(treePath);
             auto found = lookup(projectID, parentPath)) {
    parent = std::move(*found);
    base::Log("Found parent folder for {}: {} (ID: {})", name, parent->Name, parent->ID);
  } else {
    // `parent` stays null, so the folder is created at the top instead of the registration
    // failing.
    base::Log("Warning: Parent folder not found for path {}", parentPath);
  }

  if (parent) {
    base::Log("Creating folder '{}' with parent ID: {}, target path: {}", name, parent->ID,
              treePath);
  } else {
    base::Log("Creating folder '{}' at root (no parent), target path: {}", name, treePath);
  }
  auto created = create(projectID, name, parent);
  if (!created)
    return created;
  base::Log("Successfully created folder: {} (ID: {}, Path: {})", (*created)->Name, (*created)->ID,
            (*created)->Path);
  return created;
}

// Picks the parent by the depth of `treePath`. Two labels, as in "docs.a", take the uploaded
// folder's record; more, as in "docs.a.b", look up the path without its last label; a single label
// goes under the destination folder. If none of these yields a record, the folder is created
// without a parent.
base::Result<FolderManager::FolderRef> FolderManager::ensureSubfolder(
    std::string_view projectID, std::string_view treePath, std::string_view name,
    std::string_view folderPath, std::string_view relativePath, std::string_view destination,
    const FolderRef& root) const {
  if (auto existing = lookup(projectID, treePath)) {
    base::Log("Subfolder already exists: {} (ID: {})", (*existing)->Name, (*existing)->ID);
    return existing;
  }

  FolderRef parent;
  const std::size_t labels = labelCount(treePath);
  if (labels == 2 && root) {
    parent = root;
    base::Log("Setting parent for {} to root folder: {} (ID: {})", name, root->Name, root->ID);
  } else if (labels > 2) {
    const auto parentPath = withoutLastLabel(treePath);
    if (auto found = lookup(projectID, parentPath)) {
      parent = std::move(*found);
    } else if (const auto slash = relativePath.rfind('/'); slash != std::string_view::npos) {
      // The local parent is not the uploaded folder itself. The walk visits a folder before its
      // contents, so this only fills a gap that an earlier failure left.
      const auto localParent = folderPath.substr(0, folderPath.rfind('/'));
      // The parent is named by its label in the tree path, not by its local folder name, so that
      // it matches the label used in the objects' keys.
      const std::string parentName(lastLabel(parentPath));
      // Every step up drops one label, one local folder and one part of the relative path:
      // "docs.a.b.c" with "a/b/c" becomes "docs.a.b" with "a/b". The recursion therefore ends at
      // the latest when the relative path has no slash left. A record made here serves only as a
      // parent and is not added to CreatedFolders.
      auto ensured = ensureSubfolder(projectID, parentPath, parentName, localParent,
                                     relativePath.substr(0, slash), destination, root);
      if (ensured) {
        parent = std::move(*ensured);
      } else {
        // Not an error for this folder: `parent` stays null and the creation below goes ahead
        // without one.
        base::Log("Warning: Failed to create parent folder {}: {}", parentName,
                  ensured.error().message());
      }
    }
    if (parent)
      base::Log("Setting parent for {} to: {} (ID: {})", name, parent->Name, parent->ID);
  } else if (!destination.empty() && destination != "Root") {
    // The destination uses "/" between names, while the service finds folders by dotted tree path,
    // hence the conversion. A failed lookup is passed over without a log line and leaves the
    // folder at the top.
    if (auto found = lookup(projectID, pathManager_.ConvertToLtreePath(destination))) {
      parent = std::move(*found);
      base::Log("Setting parent for {} to destination folder: {} (ID: {})", name, parent->Name,
                parent->ID);
    }
  }
  return create(projectID, name, parent);
}

// Wraps the record in a shared pointer, so that the result list and the parent references can hold
// the same one. A successful result never holds null, which is why callers dereference it twice
// without a check.
base::Result<FolderManager::FolderRef> FolderManager::lookup(std::string_view projectID,
                                                             std::string_view treePath) const {
  auto found = apiClient_->GetProjectFolderByPath(projectID, treePath);
  if (!found)
    return base::Fail(std::move(found.error()));
  return std::make_shared<const api::ProjectFolder>(std::move(*found));
}

base::Result<FolderManager::FolderRef> FolderManager::create(std::string_view projectID,
                                                             std::string_view name,
                                                             const FolderRef& parent) const {
  // A null `parent` becomes nullopt, which asks for a folder at the top; otherwise only the
  // parent's ID is sent.
  auto created = apiClient_->CreateProjectFolder(
      projectID, name, parent ? std::optional<std::string>(parent->ID) : std::nullopt);
  if (!created)
    return base::Fail(
        base::Wrap("failed to create folder in database", std::move(created.error())));
  return std::make_shared<const api::ProjectFolder>(std::move(*created));
}

void FolderManager::UpdateFolderStatistics(const base::Context& /*ctx*/,
                                           std::string_view /*projectID*/,
                                           std::string_view /*folderID*/,
                                           std::int64_t /*sizeBytes*/, int /*objectCount*/) const {
  base::Log("Note: Folder statistics are now updated automatically by database triggers");
}

void FolderManager::UpdateFolderStatisticsDistributed(
    const base::Context& /*ctx*/, std::string_view /*projectID*/,
    const std::vector<std::shared_ptr<const api::ProjectFolder>>& /*folders*/,
    std::string_view /*path*/, std::int64_t /*sizeBytes*/, int /*objectCount*/) const {
  base::Log(
      "Warning: UpdateFolderStatisticsDistributed is deprecated. Statistics are now updated "
      "automatically by database triggers.");
}

base::Status FolderManager::BatchUpdateFolderStatistics(
    const base::Context& /*ctx*/, std::string_view projectID,
    const std::vector<BatchFolderUpdate>& updates) const {
  if (updates.empty())
    return {};
  base::Log("Batch updating statistics for {} folders", updates.size());
  std::vector<api::KeyedTable> tables;
  tables.reserve(updates.size());
  for (const auto& update : updates) {
    // An update for folder "f1" with 2048 bytes in 3 objects becomes folder_id "f1", size_bytes
    // 2048, object_count 3. The keys are part of the request and cannot be renamed on this side
    // alone.
    tables.push_back({{"folder_id", update.FolderID},
                      {"size_bytes", update.SizeBytes},
                      {"object_count", update.ObjectCount}});
  }
  // All updates go out in one request, so an error stands for the batch as a whole and does not
  // tell which folder caused it.
  if (auto sent = apiClient_->BatchUpdateFolderStats(projectID, tables); !sent) {
    return base::Fail(
        base::Wrap("failed to batch update folder statistics", std::move(sent.error())));
  }
  base::Log("Successfully updated {} folders", updates.size());
  return {};
}

base::Status FolderManager::RefreshProjectStatistics(const base::Context& /*ctx*/,
                                                     std::string_view projectID) const {
  base::Log("Refreshing all folder statistics for project {}", projectID);
  // The context is not passed on, so cancelling it does not interrupt this request.
  if (auto done = apiClient_->RefreshProjectFolderStats(projectID); !done)
    return base::Fail(base::Wrap("failed to refresh project statistics", std::move(done.error())));
  base::Log("Statistics refresh completed");
  return {};
}

base::Status FolderManager::RecalculateProjectStatistics(const base::Context& /*ctx*/,
                                                         std::string_view projectID) const {
  base::Log("Recalculating all folder statistics for project {}", projectID);
  // A different service request from the one RefreshProjectStatistics makes, with an error text of
  // its own, so that a failure shows which of the two was running.
  if (auto done = apiClient_->RecalculateProjectFolderStats(projectID); !done) {
    return base::Fail(
        base::Wrap("failed to recalculate project statistics", std::move(done.error())));
  }
  base::Log("Statistics recalculation completed");
  return {};
}

base::Result<std::vector<std::shared_ptr<const api::ProjectFolder>>>
FolderManager::GetProjectFolders(const base::Context& /*ctx*/, std::string_view projectID) const {
  auto listed = apiClient_->GetProjectFolders(projectID);
  if (!listed)
    return base::Fail(std::move(listed.error()));
  std::vector<std::shared_ptr<const api::ProjectFolder>> folders;
  folders.reserve(listed->size());
  // Iterates by non-const reference so that each record can be moved out of the service's answer.
  // The order of the answer is kept.
  for (auto& folder : *listed)
    folders.push_back(std::make_shared<const api::ProjectFolder>(std::move(folder)));
  return folders;
}

base::Result<api::ProjectFolder> FolderManager::GetProjectFolder(const base::Context& /*ctx*/,
                                                                 std::string_view projectID,
                                                                 std::string_view folderID) const {
  // Hands the record back by value, so the caller owns it, unlike the shared records that
  // GetProjectFolders returns.
  return apiClient_->GetProjectFolder(projectID, folderID);
}

base::Result<api::ProjectFolder> FolderManager::GetProjectFolderByPath(
    const base::Context& /*ctx*/, std::string_view projectID, std::string_view path) const {
  // `path` goes out as given, without ConvertToLtreePath. It is the same request that lookup
  // makes, so it takes a dotted tree path such as "docs.a".
  return apiClient_->GetProjectFolderByPath(projectID, path);
}

}  // namespace cloud
