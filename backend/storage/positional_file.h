#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

// Reads at given offsets, as a multipart upload reads the parts of a file. Implementations must
// take calls from several threads at once (parts are read in parallel) and keep no read position.
class PositionalReader {
 public:
  virtual ~PositionalReader() = default;
  // Fills `into` with the bytes at `offset` and returns how many it wrote: into.size() unless the
  // end is reached first, 0 at or past the end.
  virtual base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) = 0;
};

// Writes at given offsets, as a ranged parallel get puts each part at its place. Implementations
// must take calls from several threads at once; the calls of one get never overlap.
class PositionalWriter {
 public:
  virtual ~PositionalWriter() = default;
  // Writes all of `bytes` at `offset`, or fails.
  virtual base::Status WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
};

// An open local file read and written with pread and pwrite, which keep no shared position, so
// any number of threads may read and write it at once. Interrupted calls are made again and short
// writes and reads are carried on, so a call does all of its work or fails. The descriptor is
// opened close-on-exec, so a program started meanwhile does not inherit it.
//
// Errors read like the system's, with the file's path: "open /x/a.bin: no such file or directory"
// (kind kNotFound), "write /x/a.bin: no space left on device".
//
// Owns its descriptor: closed by Close() or the destructor. Movable, not copyable.
class PositionalFile final : public PositionalReader, public PositionalWriter {
 public:
  // Opens an existing regular file (or a symbolic link to one) for reading only. Never waits: a
  // named pipe, a socket, a device or a folder is refused at once ("open /x/pipe: not a regular
  // file"), so that no read can block on a peer that never writes.
  static base::Result<PositionalFile> OpenForReading(std::string_view path);
  // Creates a new file for reading and writing (permission bits 0666 before the process's mask).
  // A file that exists already is left as it is and fails with kind kAlreadyExists ("open
  // /x/a.bin: file exists"): a download never empties a file that it did not make.
  static base::Result<PositionalFile> Create(std::string_view path);

  PositionalFile(PositionalFile&& other) noexcept;
  PositionalFile& operator=(PositionalFile&& other) noexcept;
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;
  ~PositionalFile() override;

  const std::string& path() const { return path_; }

  base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) override;
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override;

  // The file's length now.
  base::Result<std::uint64_t> Size() const;
  // The file's length and last modification now, read together: an upload compares them at its
  // start and end to tell a file that was written to while it went up.
  struct Version {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since the Unix epoch
    friend bool operator==(const Version&, const Version&) = default;
  };
  base::Result<Version> CurrentVersion() const;
  // Makes the file `size` bytes long, cutting it or filling it with zeros (which take no disk
  // space until written): a download sets the length up front so that parts land in place.
  base::Status SetSize(std::uint64_t size);

  // Closes the descriptor and reports a failure the system only tells at close (a network file
  // system's late write error). Later calls fail; the destructor then does nothing.
  base::Status Close();

 private:
  PositionalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  static base::Result<PositionalFile> open(std::string_view path, int flags);

  int fd_ = -1;
  std::string path_;
};

}  // namespace storage
