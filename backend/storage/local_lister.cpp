#include "storage/local_lister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace storage {
namespace {

// A folder on the way down from the root, known by its device and inode.
struct FolderId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

struct Found {
  std::string name;
  struct stat st {};
  int stat_error = 0;
};

class Lister {
 public:
  Lister(const base::Context& ctx, std::vector<LocalEntry>& out) : ctx_(ctx), out_(out) {}

  // Lists the folder open as `fd` (and closes it), found at `path`.
  base::Status folder(int fd, const std::string& path, FolderId id);

 private:
  // The names in the folder with what they lead to, in byte order. Closes `fd`.
  std::vector<Found> read(int fd, const std::string& path);
  // An entry that could not be read at all: its path and error, a zero stat.
  void unreadable(const std::string& path, base::Error error, bool leads_nowhere = false);

  const base::Context& ctx_;
  std::vector<LocalEntry>& out_;
  std::vector<FolderId> above_;    // the folders on the way down to the current one
  std::vector<FolderId> entered_;  // every folder listed so far
};

void Lister::unreadable(const std::string& path, base::Error error, bool leads_nowhere) {
  // Filled member by member: GCC 12 at -O3 takes the zero stat of a braced temporary for an
  // uninitialised one (-Wmaybe-uninitialized).
  LocalEntry entry;
  entry.path = path;
  entry.error = std::move(error);
  entry.leads_nowhere = leads_nowhere;
  out_.push_back(std::move(entry));
}

// A link to nothing (or to a name removed meanwhile) and a chain of links that loops.
bool leadsNowhere(int err) {
  return err == ENOENT || err == ELOOP;
}

LocalEntry entryOf(std::string path, const struct stat& st) {
  return {std::move(path), StatOf(st), S_ISREG(st.st_mode), std::nullopt, false};
}

int openFolder(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string joined(const std::string& path, std::string_view name) {
  std::string out = path;
  if (!out.ends_with('/'))
    out += '/';
  out += name;
  return out;
}

std::vector<Found> Lister::read(int fd, const std::string& path) {
  std::vector<Found> found;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    unreadable(path, base::SystemError("open", path, errno));
    ::close(fd);
    return found;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        unreadable(path, base::SystemError("read", path, errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    Found f{std::string(name)};
    if (::fstatat(::dirfd(dir), entry->d_name, &f.st, 0) != 0)
      f.stat_error = errno;
    found.push_back(std::move(f));
  }
  ::closedir(dir);
  std::ranges::sort(found, {}, &Found::name);
  return found;
}

base::Status Lister::folder(int fd, const std::string& path, FolderId id) {
  if (auto err = ctx_.Err())
    return base::Fail(std::move(*err));
  // The folder is read whole and closed before its subfolders are entered, so a deep tree holds
  // one descriptor, not one per level.
  const std::vector<Found> found = read(fd, path);
  above_.push_back(id);
  entered_.push_back(id);
  for (const Found& f : found) {
    const std::string child = joined(path, f.name);
    if (f.stat_error != 0) {
      unreadable(child, base::SystemError("stat", child, f.stat_error), leadsNowhere(f.stat_error));
      continue;
    }
    LocalEntry entry = entryOf(child, f.st);
    if (!entry.stat.is_dir) {
      out_.push_back(std::move(entry));
      continue;
    }
    const FolderId child_id{f.st.st_dev, f.st.st_ino};
    if (std::ranges::find(above_, child_id) != above_.end()) {
      entry.error = base::SystemError("open", child, ELOOP);
      entry.leads_nowhere = true;
      out_.push_back(std::move(entry));
      continue;
    }
    if (std::ranges::find(entered_, child_id) != entered_.end()) {
      // Listed already under another name: its files are not listed twice.
      out_.push_back(std::move(entry));
      continue;
    }
    const int child_fd = openFolder(child);
    if (child_fd < 0) {
      const int err = errno;
      entry.error = base::SystemError("open", child, err);
      entry.leads_nowhere = leadsNowhere(err);
      out_.push_back(std::move(entry));
      continue;
    }
    out_.push_back(std::move(entry));
    if (auto listed = folder(child_fd, child, child_id); !listed)
      return listed;
  }
  above_.pop_back();
  return {};
}

}  // namespace

base::Result<std::vector<LocalEntry>> ListLocal(const base::Context& ctx, std::string_view root) {
  std::vector<LocalEntry> out;
  const std::string path(root);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out.push_back({path, {}, false, base::SystemError("stat", path, errno), false});
    return out;
  }
  LocalEntry top = entryOf(path, st);
  if (!S_ISDIR(st.st_mode)) {
    out.push_back(std::move(top));
    return out;
  }
  const int fd = openFolder(path);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    top.error = base::SystemError("open", path, errno);
    out.push_back(std::move(top));
    if (fd >= 0)
      ::close(fd);
    return out;
  }
  Lister lister(ctx, out);
  if (auto listed = lister.folder(fd, path, FolderId{st.st_dev, st.st_ino}); !listed)
    return base::Fail(listed.error());
  return out;
}

}  // namespace storage
