/*
 * Packs directory trees with CreateZipFromDirectory and lets independent readers judge the
 * archives: Python's zipfile, bsdtar, and a direct look at the end record. The cases cover order
 * and permissions, names beyond ASCII, an existing target, a cancelled Context and more entries
 * than the classic format can count. Python and bsdtar must be installed, as the tests run them
 * through a shell.
 */
#include "cloud/s3/download/zip_archive.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/command_output.h"
#include "support/pattern_bytes.h"
#include "support/scoped_env.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;

// What Python's zipfile, a reader that shares no code with ours, finds in an archive: one line per
// entry (name, size, whether its bytes pass the CRC check, permission bits), then "end".
std::string readWithPython(const std::string& zipPath) {
  // The script sits in single quotes for the shell, so it uses double quotes inside, and zipPath
  // must not contain a single quote. The upper 16 bits of external_attr hold the Unix mode.
  // zipfile raises on a bad CRC, and 2>&1 puts the traceback into the compared text, so a damaged
  // entry fails the test visibly.
  const std::string command =
      "python3 -c '"
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "        ok = i.is_dir() or len(z.read(i)) == i.file_size\n"
      "        print(i.filename, i.file_size, ok, oct((i.external_attr >> 16) & 0o7777))\n"
      "print(\"end\")' '" +
      zipPath + "' 2>&1";
  return support::CommandOutput(command);
}

// Order goes by byte value, so "A.txt" precedes "a dir/". Folders get entries of their own ending
// in a slash, which is how the empty "sub" survives.
TEST(ZipArchiveTest, PacksTheTreeInLexicalOrderForAnotherReader) {
  support::TempDir dir;
  const std::string staging = dir.path() + "/staging";
  dir.WriteFile("staging/b.txt", "bee");
  dir.WriteFile("staging/A.txt", "upper first");
  dir.WriteFile("staging/a dir/z.bin", support::PatternBytes(300 * 1024, 7));
  dir.WriteFile("staging/a dir/empty", "");
  fs::create_directories(staging + "/a dir/sub");
  // Set explicitly, since the mode of a newly created file depends on the umask; b.txt gets a
  // different one to show that each file's own bits are stored.
  for (const char* file : {"A.txt", "a dir/z.bin", "a dir/empty"})
    fs::permissions(staging + "/" + file, fs::perms(0644));
  fs::permissions(staging + "/b.txt", fs::perms(0600));

  // Placed beside the staging folder, so the archive is not part of the tree it packs.
  const std::string zip = dir.path() + "/out.zip";
  ASSERT_TRUE(CreateZipFromDirectory(base::Context(), staging, zip));
  EXPECT_EQ(readWithPython(zip),
            "A.txt 11 True 0o644\n"
            "a dir/ 0 True 0o755\n"
            "a dir/empty 0 True 0o644\n"
            "a dir/sub/ 0 True 0o755\n"
            "a dir/z.bin 307200 True 0o644\n"
            "b.txt 3 True 0o600\n"
            "end\n");
}

TEST(ZipArchiveTest, NamesOutsideAsciiReadBackAsWrittenElsewhere) {
  // The program never sets a locale: it writes archives in the C locale.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  support::TempDir dir;
  const std::string staging = dir.path() + "/staging";
  for (const char* name : {"日本語.bin", "café.txt", "Привет/файл.txt", "plain.txt"})
    dir.WriteFile(std::string("staging/") + name, "x");
  const std::string zip = dir.path() + "/names.zip";
  ASSERT_TRUE(CreateZipFromDirectory(base::Context(), staging, zip));

  // Sorted by UTF-8 bytes: ASCII first, then Cyrillic (from 0xD0), then 日 (0xE6).
  const std::string names = "café.txt\nplain.txt\nПривет/\nПривет/файл.txt\n日本語.bin\n";
  // zipfile decodes names as UTF-8 only if the entry's flag says so, and as code page 437
  // otherwise, so a missing flag would show as garbled names.
  EXPECT_EQ(support::CommandOutput("python3 -c 'import sys, zipfile\n"
                                   "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)' '" +
                                   zip + "' 2>&1"),
            names);
  // The desktop's archive tools, in the user's UTF-8 locale.
  EXPECT_EQ(support::CommandOutput("LC_ALL=C.UTF-8 bsdtar -tf '" + zip + "' 2>&1"), names);
}

TEST(ZipArchiveTest, NeverReplacesAFileAndEndsCancelledArchivesCleanly) {
  support::TempDir dir;
  dir.WriteFile("staging/a.txt", "a");
  const std::string existing = dir.WriteFile("taken.zip", "mine");
  const base::Status refused =
      CreateZipFromDirectory(base::Context(), dir.path() + "/staging", existing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "failed to create ZIP file: open " + existing + ": file exists");
  // The error alone does not prove the file was spared; its content is read back too.
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

  const base::Context cancelled = base::Context::WithCancel(base::Context());
  // Cancelled before the call, so no entry is packed, yet the target is created and stays on disk
  // as a readable archive.
  cancelled.Cancel();
  const std::string zip = dir.path() + "/cancelled.zip";
  const base::Status stopped = CreateZipFromDirectory(cancelled, dir.path() + "/staging", zip);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().message().starts_with("failed to create ZIP archive: "))
      << stopped.error().message();
  EXPECT_EQ(readWithPython(zip), "end\n");  // closed with an (empty) central directory
}

TEST(ZipArchiveTest, MoreThan65535EntriesStayReadable) {
  support::TempDir dir;
  const std::string staging = dir.path() + "/staging";
  // 66 folders with 1000 files each make 66 × 1001 = 66,066 entries, above the 65,535 that a
  // 16-bit count can hold.
  constexpr int kFolders = 66;
  constexpr int kFilesEach = 1000;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = staging + "/" + std::to_string(1000 + f);
    fs::create_directories(folder);
    for (int i = 0; i < kFilesEach; ++i)
      std::ofstream(folder + "/" + std::to_string(10000 + i));
  }
  const std::string zip = dir.path() + "/many.zip";
  ASSERT_TRUE(CreateZipFromDirectory(base::Context(), staging, zip));
  // The entry count does not fit the classic end record: the ZIP64 end record must be there and
  // count every entry (its total is the 8 bytes at offset 32).
  std::ifstream in(zip, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Searched from the back, because the end record follows all entries and the central directory.
  const std::size_t record = bytes.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(record, std::string::npos);
  // Makes sure bytes 32 to 39 of the record exist before they are read.
  ASSERT_GE(bytes.size(), record + 40);
  std::uint64_t total = 0;
  // The field is little-endian, so the loop starts at its highest byte: 66,066 is 0x10212, stored
  // as 12 02 01 and five zero bytes.
  for (int i = 7; i >= 0; --i)
    total =
        total << 8 | static_cast<unsigned char>(bytes[record + 32 + static_cast<std::size_t>(i)]);
  // The extra one is the folder's own entry; the staging root has none.
  EXPECT_EQ(total, std::uint64_t{kFolders} * (kFilesEach + 1));
}

}  // namespace
}  // namespace s3
