/*
 * Fills a new file next to its target and swaps it in by rename, so whoever opens the target gets
 * the old file or the new one, not a partial one. CreateBeside opens the file, Write appends to
 * it, and Replace comes last: it gives up the descriptor, so no Write may follow. The destructor
 * uses fd_ and replaced_ to see what is left to close and unlink.
 */
#include "updater/replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/unique_fd.h"

namespace updater {

base::Result<std::unique_ptr<PendingFile>> PendingFile::CreateBeside(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string name =
      (path.parent_path() / ("." + path.filename().string() + ".update-XXXXXX")).string();
  // mkostemp overwrites the X's in place, so it needs a writable, null-terminated copy; the final
  // name is read back from it.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    return base::Fail(
        base::SystemError("create new executable in", path.parent_path().string(), errno));
  }
  return std::unique_ptr<PendingFile>(new PendingFile(fd, buffer.data()));
}

PendingFile::~PendingFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!replaced_)
    ::unlink(path_.c_str());
}

base::Status PendingFile::Write(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return base::Fail(base::SystemError("write", path_, errno));
    // write may take fewer bytes than asked; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

base::Status PendingFile::Replace(const std::string& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0)
    return base::Fail(base::SystemError("stat", target, errno));
  // mkostemp creates the file with mode 0600, which nobody could execute.
  if (::fchmod(fd_, old.st_mode & 07777) != 0)
    return base::Fail(base::SystemError("chmod", path_, errno));
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd_) != 0)
    return base::Fail(base::SystemError("sync", path_, errno));
  const int fd = fd_;
  // Cleared before close, so that the destructor does not close the same number again, even when
  // close fails.
  fd_ = -1;
  if (::close(fd) != 0)
    return base::Fail(base::SystemError("close", path_, errno));
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return base::Fail(base::SystemError("rename", target, errno));
  replaced_ = true;
  // The rename is done; a directory that cannot be synced only makes it less durable.
  const base::UniqueFd dir(::open(std::filesystem::path(target).parent_path().c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid())
    ::fsync(dir.get());
  return {};
}

}  // namespace updater
