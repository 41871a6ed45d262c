/*
 * Builds small release archives with libarchive and checks that ExtractExecutable takes the right
 * file out of them or refuses with the expected message. One helper writes a list of entries to
 * disk, the other runs the extraction into a PendingFile and hands back its bytes or the error, so
 * each test only compares strings. The archives and the pending file live in the test's TempDir,
 * which must outlive both helpers' work.
 */
#include "updater/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

#include "base/read_file.h"
#include "support/scoped_env.h"

namespace updater {
namespace {

struct Entry {
  std::string path;
  std::string content;
  bool directory = false;
};

enum class Format { kTarGz, kZip };

// Writes an archive of `entries` to `path` with libarchive, as a release pipeline would.
void writeArchive(const std::string& path, Format format, const std::vector<Entry>& entries) {
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                   &archive_write_free);
  // A tar has no compression of its own, so gzip is added as a filter around it. Zip compresses
  // inside its own format and needs no filter.
  if (format == Format::kTarGz) {
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
  } else {
    archive_write_set_format_zip(a.get());
  }
  // A failed ASSERT returns from this helper only, and the calling test goes on; the macro also
  // requires the function to return void.
  ASSERT_EQ(archive_write_open_filename(a.get(), path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), 0755);
    // The size goes into the entry's header, so it has to be set before archive_write_header.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
    ASSERT_EQ(archive_write_header(a.get(), entry.get()), ARCHIVE_OK);
    archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing writes out what is still buffered and the archive's end. The deleter would close too,
  // but its result would be lost.
  ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
}

// Extracts from `archive` into a pending file beside dir/target and gives the bytes written.
base::Result<std::string> extract(const support::TempDir& dir, const std::string& archive) {
  auto out = PendingFile::CreateBeside(dir.path() + "/target");
  if (!out)
    return base::Fail(out.error());
  if (auto extracted = ExtractExecutable(archive, {"tarnwick", "tarnwick_linux_amd64"}, **out);
      !extracted) {
    return base::Fail(extracted.error());
  }
  // Read while `out` is still alive: a pending file that was not renamed is removed with its
  // object.
  return base::ReadFile((*out)->path());
}

TEST(ArchiveTest, TakesTheExecutableOutByItsName) {
  const support::TempDir dir;
  // The literal is split after \x7f because E is a hex digit and would be read as part of the
  // escape. The explicit length keeps the bytes after the NUL, so a copy that stops at a NUL would
  // be noticed.
  const std::string binary(
      "\x7f"
      "ELF\0\1\2 new build",
      16);
  for (const Format format : {Format::kTarGz, Format::kZip}) {
    const std::string archive = dir.path() + (format == Format::kZip ? "/a.zip" : "/a.tar.gz");
    // Before the real file come a directory with the wanted name and a file that merely begins
    // with it. Neither may be taken.
    writeArchive(archive, format,
                 {{"README.md", "read me"},
                  {"tarnwick", "", /*directory=*/true},
                  {"tarnwick/tarnwick.sh", "not it"},
                  {"tarnwick/tarnwick", binary}});
    auto got = extract(dir, archive);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, binary);
    // The release file's own stem also names it.
    writeArchive(archive, format, {{"dist/tarnwick_linux_amd64", "by stem"}});
    EXPECT_EQ(extract(dir, archive).value_or("?"), "by stem");
  }
}

TEST(ArchiveTest, RefusesArchivesWithoutTheExecutableAndDamagedOnes) {
  const support::TempDir dir;
  const std::string archive = dir.path() + "/a.tar.gz";
  // A longer name that starts with the wanted one does not match, and a directory with exactly
  // that name is not an executable.
  writeArchive(archive, Format::kTarGz,
               {{"tarnwick-helper", "x"}, {"tarnwick", "", /*directory=*/true}});
  auto got = extract(dir, archive);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            R"(no executable named "tarnwick" or "tarnwick_linux_amd64" in the release archive)");

  writeArchive(archive, Format::kTarGz, {{"tarnwick", std::string(100000, 'x')}});
  const std::string whole = base::ReadFile(archive).value_or("?");
  // Half of the compressed bytes: the archive opens like a good one but ends too early, so the
  // failure must come out as a read error, not as a short executable.
  const std::string cut = dir.WriteFile("cut.tar.gz", whole.substr(0, whole.size() / 2));
  got = extract(dir, cut);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("read release archive: ")) << got.error().message();

  got = extract(dir, dir.WriteFile("plain", "just bytes"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("read release archive: ")) << got.error().message();
}

}  // namespace
}  // namespace updater
