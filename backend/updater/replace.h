#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace updater {

// A new file made beside the file it is to replace (same directory, so the same file system, so
// that the rename is atomic), under a hidden temporary name. Until Replace() succeeds the file is
// only pending: the destructor removes it, so a failure at any step leaves nothing behind. One
// owner; not shared between threads.
class PendingFile {
 public:
  // Creates "<dir>/.<name>.update-XXXXXX" for `target` "<dir>/<name>", readable and writable by us
  // alone. Fails, for example, when the directory cannot be written.
  static base::Result<std::unique_ptr<PendingFile>> CreateBeside(const std::string& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& path() const { return path_; }

  // Appends `bytes` to the file.
  base::Status Write(std::span<const char> bytes);

  // Gives the file the permission bits of `target`, writes it to disk, and renames it over
  // `target` (then syncs the directory, so the new name survives a crash). On failure `target` is
  // left as it was. The file is no longer pending after a success.
  base::Status Replace(const std::string& target);

 private:
  PendingFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  bool replaced_ = false;
};

}  // namespace updater
