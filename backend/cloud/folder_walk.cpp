/*
 * Walks a folder tree depth-first and hands each subfolder to a callback before reading it.
 * WalkFolders trims the root and starts the recursion; walk takes one folder's complete, sorted
 * list of names, lstats the entries in turn and descends into the directories. Because the list is
 * read in full first, no directory handle stays open during a visit or a deeper level.
 */
#include "cloud/folder_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace cloud {
namespace {

namespace fs = std::filesystem;

// The entries of `folder` in byte order of their names.
base::Result<std::vector<std::string>> readNames(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  // A failed step ends the loop just as the end of the folder does, so only `ec` tells a partial
  // list from a complete one.
  if (ec)
    return base::Fail(base::SystemError("open", folder, ec.value()));
  std::ranges::sort(names);
  return names;
}

base::Status walk(const WalkedFolder& folder,
                  const std::function<void(const WalkedFolder&)>& visit) {
  auto names = readNames(folder.path);
  if (!names)
    return base::Fail(std::move(names.error()));
  for (const auto& name : *names) {
    WalkedFolder entry{folder.path.ends_with('/') ? folder.path + name : folder.path + "/" + name,
                       folder.relativePath.empty() ? name : folder.relativePath + "/" + name};
    std::error_code ec;
    const auto status = fs::symlink_status(entry.path, ec);
    if (ec)
      return base::Fail(base::SystemError("lstat", entry.path, ec.value()));
    if (status.type() != fs::file_type::directory)
      continue;
    visit(entry);
    if (auto inner = walk(entry, visit); !inner)
      return inner;
  }
  return {};
}

}  // namespace

base::Status WalkFolders(std::string_view root,
                         const std::function<void(const WalkedFolder&)>& visit) {
  std::string top(root);
  // "/data//" becomes "/data", while a lone "/" is kept.
  while (top.size() > 1 && top.back() == '/')
    top.pop_back();
  return walk(WalkedFolder{top, ""}, visit);
}

}  // namespace cloud
