/*
 * Takes write access to a directory away for an object's lifetime. The constructor judges each
 * step by trying to create a file, not by what chmod or ioctl return, and the destructor undoes
 * the steps in reverse.
 */
#include "support/read_only_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace support {
namespace {

bool writable(const std::string& dir) {
  const std::string probe = dir + "/.write-probe";
  // O_EXCL makes success mean that a new entry was created in the directory, which is the right
  // being tested.
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

ReadOnlyDir::ReadOnlyDir(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0555);
  if (writable(path_))
    immutable_ = setImmutable(true);
  ok_ = !writable(path_);
}

ReadOnlyDir::~ReadOnlyDir() {
  // The flag goes first, because an immutable directory refuses the chmod that follows.
  if (immutable_)
    setImmutable(false);
  ::chmod(path_.c_str(), 0755);
}

bool ReadOnlyDir::setImmutable(bool on) const {
  const base::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
    return false;
  // Starts from the flags just read, so the directory's other attributes are kept.
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

}  // namespace support
