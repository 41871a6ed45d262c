#pragma once

#include <unistd.h>

#include <cerrno>

namespace base {

// Owns a file descriptor: closed by Close() or, at the latest, by the destructor. Not copyable.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now: 0, or the errno of a failure the system reports only at close (a
  // network file system's late write error). Later calls do nothing and return 0.
  int Close() {
    if (fd_ < 0)
      return 0;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace base
