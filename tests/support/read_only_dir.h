#pragma once

#include <string>

namespace support {

// Makes a directory that this process cannot write into, for as long as the object lives:
// permission bits 0555 and, where that is not enough (a process with root's override of
// permissions), the file system's immutable flag. Ok() is false when neither holds, and the
// calling test should be skipped.
class ReadOnlyDir {
 public:
  explicit ReadOnlyDir(std::string path);
  ~ReadOnlyDir();
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  bool Ok() const { return ok_; }

 private:
  bool setImmutable(bool on) const;

  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace support
