/*
 * Streams one executable out of a gzipped tar or a zip into a pending file, unpacking nothing else
 * to disk. ExtractExecutable walks the entry headers in archive order until a base name matches,
 * then hands the reader, now standing at that entry's data, to copyEntry. A failure there can come
 * after some chunks were written, so the caller must drop the pending file on any error.
 */
#include "updater/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "base/text.h"

namespace updater {
namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// The text belongs to the archive handle and may be null; formatting copies it before the reader
// is freed.
base::Error archiveError(struct archive* a) {
  const char* text = archive_error_string(a);
  return base::Error(fmt::format("read release archive: {}", text ? text : "unknown error"));
}

base::Status copyEntry(struct archive* a, PendingFile& out) {
  std::array<char, 64 * 1024> buffer{};
  long long total = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0)
      return base::Fail(archiveError(a));
    if (n == 0)
      return {};
    total += n;
    // Counts the bytes really unpacked, not the size the entry's header states, and stops before
    // the chunk that would pass the cap is written.
    if (total > kMaxExecutableBytes)
      return base::Fail(fmt::format("read release archive: the executable is larger than {} bytes",
                                    kMaxExecutableBytes));
    if (auto written = out.Write(std::span(buffer.data(), static_cast<std::size_t>(n))); !written)
      return written;
  }
}

}  // namespace

base::Status ExtractExecutable(const std::string& archive, const std::vector<std::string>& names,
                               PendingFile& out) {
  Reader reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
    return base::Fail(archiveError(reader.get()));
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      return base::Fail(archiveError(reader.get()));
    const char* entry_path = archive_entry_pathname(entry);
    if (archive_entry_filetype(entry) != AE_IFREG || entry_path == nullptr)
      continue;
    // "tool_1.0/bin/tool" gives "tool": the folder does not matter, and the archive's path is
    // never used to write.
    const std::string base_name = std::filesystem::path(entry_path).filename().string();
    if (std::ranges::find(names, base_name) != names.end())
      return copyEntry(reader.get(), out);
  }
  std::vector<std::string> quoted;
  for (const std::string& name : names)
    quoted.push_back(base::Quote(name));
  return base::Fail(
      fmt::format("no executable named {} in the release archive", fmt::join(quoted, " or ")));
}

}  // namespace updater
