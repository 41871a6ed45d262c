#include "file/select.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace file {

namespace {

struct Tally {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

std::string childPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Counts the regular files directly in `dir` and returns its subdirectories, both in name order.
// An unreadable directory, or an entry that vanished meanwhile, contributes nothing.
std::vector<std::string> scanDirectory(const std::string& dir, int open_flags, Tally& tally) {
  const int fd = ::open(dir.c_str(), open_flags);
  if (fd < 0)
    return {};
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return {};
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  std::vector<std::string> subdirs;
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISREG(info.st_mode)) {
      ++tally.files;
      tally.bytes += info.st_size;
    } else if (S_ISDIR(info.st_mode)) {
      subdirs.push_back(childPath(dir, name));
    }
  }
  ::closedir(stream);
  return subdirs;
}

// Depth first in name order, with an explicit stack so deep trees cannot exhaust the call stack.
Tally walkTree(const std::string& root) {
  Tally tally;
  std::vector<std::string> pending;
  const auto visit = [&](const std::string& dir, int open_flags) {
    const std::vector<std::string> subdirs = scanDirectory(dir, open_flags, tally);
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
  };
  // The selected path may be a symbolic link to a directory and is entered like one. Below it,
  // O_NOFOLLOW keeps a subdirectory swapped for a link since it was listed from being entered.
  visit(root, kOpenDirectory);
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    visit(dir, kOpenDirectory | O_NOFOLLOW);
  }
  return tally;
}

}  // namespace

nlohmann::json FileCountResult::ToJson() const {
  nlohmann::json json = {{"total_files", TotalFiles}, {"total_size", TotalSize}};
  if (!Error.empty())
    json["error"] = Error;
  return json;
}

std::pair<FileCountResult, std::optional<base::Error>> FileManager::CountFilesInDirectory(
    const base::Context& /*ctx*/, const std::string& path) const {
  if (path.empty()) {
    return {FileCountResult{0, 0, "Directory path cannot be empty"},
            base::Error("directory path cannot be empty")};
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    base::Error err = base::SystemError("stat", path, errno);
    return {FileCountResult{0, 0, "Cannot access path: " + err.message()}, std::move(err)};
  }
  if (!S_ISDIR(info.st_mode))
    return {FileCountResult{1, info.st_size, ""}, std::nullopt};

  const Tally tally = walkTree(path);
  return {FileCountResult{tally.files, tally.bytes, ""}, std::nullopt};
}

}  // namespace file
