#include "storage/positional_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/fifo_watchdog.h"
#include "support/scoped_env.h"

namespace storage {
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PositionalFileTest, WritesFromManyThreadsLandAtTheirOffsets) {
  support::TempDir dir;
  auto file = PositionalFile::Create(dir.path() + "/out.bin");
  ASSERT_TRUE(file) << file.error().message();
  // Eight writers, each with every eighth block, last block first.
  constexpr int kBlocks = 64;
  constexpr std::size_t kBlock = 1000;
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int b = kBlocks - 8 + w; b >= 0; b -= 8) {
        const std::string block(kBlock, static_cast<char>('A' + b % 26));
        EXPECT_TRUE(file->WriteAt(static_cast<std::uint64_t>(b) * kBlock, block));
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();

  std::string expect;
  for (int b = 0; b < kBlocks; ++b)
    expect += std::string(kBlock, static_cast<char>('A' + b % 26));
  EXPECT_EQ(contents(file->path()), expect);
  auto size = file->Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, expect.size());

  // Reads fill what they can: whole inside, short at the end, nothing past it.
  std::string into(1500, '\0');
  auto inside = file->ReadAt(999, into);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, 1500u);
  EXPECT_EQ(into, expect.substr(999, 1500));
  auto at_end = file->ReadAt(expect.size() - 10, into);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(*at_end, 10u);
  auto past = file->ReadAt(expect.size() + 10, into);
  ASSERT_TRUE(past);
  EXPECT_EQ(*past, 0u);

  // Sizing up fills with zeros; sizing down cuts.
  ASSERT_TRUE(file->SetSize(expect.size() + 5));
  EXPECT_EQ(contents(file->path()), expect + std::string(5, '\0'));
  ASSERT_TRUE(file->SetSize(3));
  EXPECT_EQ(contents(file->path()), "AAA");
  ASSERT_TRUE(file->Close());
}

TEST(PositionalFileTest, ErrorsNameTheOperationAndThePath) {
  support::TempDir dir;
  const std::string missing = dir.path() + "/missing.bin";
  auto opened = PositionalFile::OpenForReading(missing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(base::Is(opened.error(), base::ErrorKind::kNotFound));

  auto created = PositionalFile::Create(dir.path() + "/no/such/dir/x.bin");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(),
            "open " + dir.path() + "/no/such/dir/x.bin: no such file or directory");

  const std::string path = dir.WriteFile("read-only.bin", "abc");
  auto reader = PositionalFile::OpenForReading(path);
  ASSERT_TRUE(reader);
  auto written = reader->WriteAt(0, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write " + path + ": bad file descriptor");
  EXPECT_EQ(contents(path), "abc");
}

TEST(PositionalFileTest, OpenForReadingRefusesAnythingButARegularFileAtOnce) {
  // A named pipe would block the open until a writer came; the watchdog plays one after a while,
  // so that a blocking open fails the test instead of hanging it.
  support::TempDir dir;
  support::FifoWatchdog fifo(dir.path() + "/pipe", std::chrono::seconds(5));
  for (const std::string& path : {fifo.path(), dir.path(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto opened = PositionalFile::OpenForReading(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "open " + path + ": not a regular file");
  }
  fifo.Stop();
  EXPECT_FALSE(fifo.Rescued()) << "the open waited on the named pipe";
}

TEST(PositionalFileTest, CreateLeavesAnExistingFileAlone) {
  support::TempDir dir;
  const std::string path = dir.WriteFile("kept.bin", "earlier bytes");
  auto created = PositionalFile::Create(path);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "open " + path + ": file exists");
  EXPECT_TRUE(base::Is(created.error(), base::ErrorKind::kAlreadyExists));
  EXPECT_EQ(contents(path), "earlier bytes");
}

TEST(PositionalFileTest, AShortWriteIsCarriedOnUntilTheSystemSaysWhy) {
  // With a file size limit, the system writes the bytes below it (a short write) and refuses the
  // rest with EFBIG; SIGXFSZ is ignored so that the refusal comes back as an error.
  support::TempDir dir;
  auto file = PositionalFile::Create(dir.path() + "/limited.bin");
  ASSERT_TRUE(file);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto written = file->WriteAt(96, "0123456789");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write " + file->path() + ": file too large");
  EXPECT_EQ(contents(file->path()), std::string(96, '\0') + "0123");
}

TEST(PositionalFileTest, TheDescriptorIsNotInheritedAndReadsWait) {
  support::TempDir dir;
  const std::string path = dir.WriteFile("a.bin", "abc");
  auto file = PositionalFile::OpenForReading(path);
  ASSERT_TRUE(file);
  // Find the descriptor by its target and read its flags.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != std::filesystem::path(path))
      continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // reads wait for the disk as usual
    ++found;
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace storage
