#pragma once

#include <string>
#include <utility>

namespace utils {

// The owner of a file that is not finished yet (a download being written, a copy part-way):
// removes the file it names when it goes, unless commit() said the file is whole and was moved
// into place or handed over. So only whole files stay on disk, on every way out of the code that
// makes one.
//
// Movable, not copyable: the file is removed at most once, by its last owner. Not thread-safe;
// different objects may be used on different threads at once.
class PartialFile {
 public:
  // Owns `path`, which the caller has created (or is about to).
  explicit PartialFile(std::string path) : path_(std::move(path)) {}
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::string& path() const { return path_; }

  // The file is kept: it is whole, and placed or handed over. Idempotent.
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace utils
