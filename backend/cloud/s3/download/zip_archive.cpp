/*
 * Walks a folder tree depth first and streams it into libarchive's ZIP writer, which writes to a
 * newly created file. CreateZipFromDirectory owns the descriptor and the archive; Packer borrows
 * the archive and adds one entry at a time, header before data. The archive must be closed before
 * the descriptor, as closing still writes to it.
 */
#include "cloud/s3/download/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 256 * 1024;

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

// libarchive returns null when it has recorded no message, which must not reach the formatter.
base::Error archiveError(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return base::Error(fmt::format("{}: {}", what, text != nullptr ? text : "unknown error"));
}

// The context and archive must outlive it. One buffer serves all files, since recursion happens
// only between files and never inside writeFile.
class Packer {
 public:
  Packer(const base::Context& ctx, archive* a) : ctx_(ctx), a_(a), buffer_(kCopyBuffer) {}

  // Writes the entries under `dir`, whose entry names begin with `prefix`.
  base::Status PackFolder(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    std::vector<std::string> names;
    // The names are gathered first because directory order is unspecified. A failed increment(ec)
    // ends the loop without throwing, so `ec` has to be checked afterwards.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    if (ec)
      return base::Fail(base::SystemError("read folder", dir.string(), ec.value()));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (auto err = ctx_.Err())
        return base::Fail(std::move(*err));
      const fs::path path = dir / name;
      struct stat st {};
      // lstat does not follow links, so a symbolic link ends in the error branch below instead of
      // leading the walk out of the tree or into a cycle.
      if (::lstat(path.c_str(), &st) != 0)
        return base::Fail(base::SystemError("lstat", path.string(), errno));
      // Prefix "a/" and name "b" give "a/b"; a folder then passes "a/b/" down as the next prefix.
      const std::string entryName = prefix + name;
      if (S_ISDIR(st.st_mode)) {
        if (auto written = writeFolder(entryName + "/"); !written)
          return written;
        if (auto packed = PackFolder(path, entryName + "/"); !packed)
          return packed;
      } else if (S_ISREG(st.st_mode)) {
        if (auto written = writeFile(path, entryName, st); !written)
          return written;
      } else {
        return base::Fail(fmt::format("{}: not a regular file or folder", path.string()));
      }
    }
    return {};
  }

 private:
  base::Status writeFolder(const std::string& name) {
    EntryPtr entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_perm(entry.get(), 0755);
    if (archive_write_header(a_, entry.get()) != ARCHIVE_OK)
      return base::Fail(archiveError(a_, name));
    return {};
  }

  base::Status writeFile(const fs::path& path, const std::string& name, const struct stat& st) {
    base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
      return base::Fail(base::SystemError("open", path.string(), errno));
    EntryPtr entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // The mask drops the file type bits: 0100644 becomes 0644.
    archive_entry_set_perm(entry.get(), st.st_mode & 07777);
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (archive_write_header(a_, entry.get()) != ARCHIVE_OK)
      return base::Fail(archiveError(a_, name));
    // The header has already declared this size, so exactly that many bytes must follow.
    std::int64_t left = st.st_size;
    while (left > 0) {
      if (auto err = ctx_.Err())
        return base::Fail(std::move(*err));
      const ssize_t got = ::read(file.get(), buffer_.data(), buffer_.size());
      // A signal interrupted the read before any data came; trying again also checks the context
      // once more.
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        return base::Fail(base::SystemError("read", path.string(), errno));
      // The file ended before its declared size was reached, so the entry cannot be completed.
      if (got == 0)
        return base::Fail(fmt::format("{}: file shrank while it was packed", path.string()));
      // Cuts off what was appended since lstat: with 300 KiB declared and 600 KiB present, the
      // second read gets 256 KiB but only 44 KiB are written.
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(got, left));
      if (archive_write_data(a_, buffer_.data(), take) < 0)
        return base::Fail(archiveError(a_, name));
      left -= static_cast<std::int64_t>(take);
    }
    return {};
  }

  const base::Context& ctx_;
  archive* a_;
  std::vector<char> buffer_;
};

}  // namespace

base::Status CreateZipFromDirectory(const base::Context& ctx, const std::string& root,
                                    const std::string& zipPath) {
  base::UniqueFd out(::open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    return base::Fail(
        base::Wrap("failed to create ZIP file", base::SystemError("open", zipPath, errno)));
  }
  // Declared after `out`, so it is freed first, while the descriptor is still open.
  ArchivePtr a(archive_write_new());
  // The order matters: a null archive stops the chain before it is used, the format comes before
  // the settings that apply to it, and opening comes last.
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
      // Names are marked as UTF-8 (the flag of general-purpose bit 11), so that readers do not
      // take them for the old DOS code page; the locale (C, in this program) plays no part.
      archive_write_set_options(a.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
      archive_write_open_fd(a.get(), out.get()) != ARCHIVE_OK) {
    return base::Fail(base::Wrap("failed to create ZIP archive", a ? archiveError(a.get(), zipPath)
                                                                   : base::Error("out of memory")));
  }
  Packer packer(ctx, a.get());
  base::Status packed = packer.PackFolder(root, "");
  // Closing writes the central directory of the entries made so far, on every way out.
  const bool closed = archive_write_close(a.get()) == ARCHIVE_OK;
  // The packing error goes first, as it is the earlier cause; a failed close is reported only when
  // packing succeeded.
  if (!packed)
    return base::Fail(base::Wrap("failed to create ZIP archive", packed.error()));
  if (!closed)
    return base::Fail(base::Wrap("failed to create ZIP archive", archiveError(a.get(), zipPath)));
  // Closed by hand because some write errors show up only at close, and a destructor could not
  // return them.
  if (const int err = out.Close(); err != 0) {
    return base::Fail(
        base::Wrap("failed to create ZIP archive", base::SystemError("close", zipPath, err)));
  }
  return {};
}

}  // namespace s3
