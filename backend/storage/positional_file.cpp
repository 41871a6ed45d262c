#include "storage/positional_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace storage {

base::Result<PositionalFile> PositionalFile::open(std::string_view path, int flags) {
  std::string name(path);
  int fd = -1;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return base::Fail(base::SystemError("open", path, errno));
  return PositionalFile(fd, std::move(name));
}

base::Result<PositionalFile> PositionalFile::OpenForReading(std::string_view path) {
  // Opened without waiting: a named pipe would block the open until a writer came, out of reach of
  // any cancel. What is not a regular file is refused before its first read.
  auto file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file)
    return file;
  struct stat st {};
  if (::fstat(file->fd_, &st) != 0)
    return base::Fail(base::SystemError("stat", path, errno));
  if (!S_ISREG(st.st_mode))
    return base::Fail(fmt::format("open {}: not a regular file", path));
  const int flags = ::fcntl(file->fd_, F_GETFL);
  if (flags < 0 || ::fcntl(file->fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return base::Fail(base::SystemError("open", path, errno));
  return file;
}

base::Result<PositionalFile> PositionalFile::Create(std::string_view path) {
  return open(path, O_RDWR | O_CREAT | O_EXCL);
}

PositionalFile::PositionalFile(PositionalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PositionalFile& PositionalFile::operator=(PositionalFile&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PositionalFile::~PositionalFile() {
  (void)Close();
}

base::Result<std::size_t> PositionalFile::ReadAt(std::uint64_t offset, std::span<char> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return base::Fail(base::SystemError("read", path_, errno));
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

base::Status PositionalFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    // pwrite gives 0 for a non-empty write only where nothing can be written, which the system
    // does not explain; say so rather than loop.
    if (n <= 0)
      return base::Fail(base::SystemError("write", path_, n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

base::Result<std::uint64_t> PositionalFile::Size() const {
  auto version = CurrentVersion();
  if (!version)
    return base::Fail(version.error());
  return version->size;
}

base::Result<PositionalFile::Version> PositionalFile::CurrentVersion() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return base::Fail(base::SystemError("stat", path_, errno));
  return Version{static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

base::Status PositionalFile::SetSize(std::uint64_t size) {
  int rc = 0;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0)
    return base::Fail(base::SystemError("truncate", path_, errno));
  return {};
}

base::Status PositionalFile::Close() {
  if (fd_ < 0)
    return {};
  // close is not made again after EINTR: on Linux the descriptor is gone by then, and another
  // thread may already have been given its number.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR)
    return base::Fail(base::SystemError("close", path_, errno));
  return {};
}

}  // namespace storage
