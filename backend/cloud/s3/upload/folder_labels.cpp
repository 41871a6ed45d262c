/*
 * Works out a label for each folder once, in the constructor, and answers later lookups from the
 * resulting map. Folders are first grouped by parent, because labels need to differ only among
 * siblings. The map is keyed by the path of original names, not of labels, and Labels rebuilds
 * those same paths one name at a time.
 */
#include "cloud/s3/upload/folder_labels.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ranges>
#include <set>

#include "cloud/s3/upload/upload_keys.h"

namespace s3 {
namespace {

// The non-empty names of `path` between "/".
std::vector<std::string_view> namesOf(std::string_view path) {
  // The views point into `path`, which must outlive the result.
  std::vector<std::string_view> names;
  for (const auto part : std::views::split(path, '/')) {
    if (!part.empty())
      names.emplace_back(part.begin(), part.end());
  }
  return names;
}

}  // namespace

FolderLabels::FolderLabels(const PathManager* pathManager, const std::vector<std::string>& folders)
    : pathManager_(pathManager) {
  // Each parent's folders by name; std::string orders by bytes, as the listing does.
  std::map<std::string, std::set<std::string>> siblings;
  for (const std::string& folder : folders) {
    const std::vector<std::string_view> names = namesOf(folder);
    if (names.empty())
      continue;
    // Joining the names again turns "a//b/" into "a/b", the form in which Labels looks folders up.
    const std::string path = fmt::format("{}", fmt::join(names, "/"));
    const auto slash = path.rfind('/');
    siblings[slash == std::string::npos ? "" : path.substr(0, slash)].emplace(names.back());
  }
  for (const auto& [parent, names] : siblings) {
    std::set<std::string> taken;  // every sibling's own label, then every label handed out
    for (const std::string& name : names)
      taken.insert(ownLabel(name));
    std::set<std::string> handedOut;
    for (const std::string& name : names) {
      std::string label = ownLabel(name);
      // If "2024 01" and "2024-01" both give "2024_01", the first keeps it, as a space sorts
      // before "-", and the second gets "2024_01_2", or "2024_01_3" when a sibling's own label is
      // already "2024_01_2".
      if (!handedOut.insert(label).second) {
        int n = 2;
        while (taken.contains(fmt::format("{}_{}", label, n)))
          ++n;
        label = fmt::format("{}_{}", label, n);
        taken.insert(label);
      }
      labels_.emplace(parent.empty() ? name : parent + "/" + name, std::move(label));
    }
  }
}

FolderLabels FolderLabels::FromListing(const PathManager* pathManager, std::string_view root,
                                       const std::vector<storage::LocalEntry>& entries) {
  std::vector<std::string> folders;
  for (const storage::LocalEntry& entry : entries) {
    if (!entry.stat.is_dir)
      continue;
    // An entry for which relativePath gives no result is left out.
    if (auto relative = relativePath(root, entry.path))
      folders.push_back(std::move(*relative));
  }
  return FolderLabels(pathManager, folders);
}

std::vector<std::string> FolderLabels::Labels(std::string_view folderPath) const {
  std::vector<std::string> labels;
  std::string path;
  for (const std::string_view name : namesOf(folderPath)) {
    if (!path.empty())
      path += '/';
    // The path grows by the original name even when the label differs, since the map's keys hold
    // original names.
    path += name;
    const auto found = labels_.find(path);
    labels.push_back(found != labels_.end() ? found->second : ownLabel(name));
  }
  return labels;
}

std::string FolderLabels::ownLabel(std::string_view name) const {
  return pathManager_ != nullptr ? pathManager_->SanitizeForLtree(name) : std::string(name);
}

}  // namespace s3
