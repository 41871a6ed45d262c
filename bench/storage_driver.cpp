// The storage layer as a command-line tool, so that bench/storage can time it beside the peer
// tools on the same data: one big file up and down through the multipart put and the ranged
// parallel get, and a folder of many small files up and down with a bounded number of files in
// flight, all over one shared transport.
//
// The key pair comes from AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN) in
// the environment, never from the command line, where any user of the machine could read it.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "bench/driver_common.h"
#include "storage/client.h"
#include "storage/local_lister.h"
#include "storage/local_path.h"
#include "storage/multipart_put.h"
#include "storage/parallel_get.h"
#include "storage/part_workers.h"
#include "storage/positional_file.h"
#include "storage/transport.h"
#include "storage/url.h"

namespace {

// Turns the command line into Options, checks the command and its operand count, then builds one
// client on one transport and passes both to the function for that command. Errors come back as
// base::Status values up to main, which makes the exit status from the last one. The folder
// commands first collect the complete list of files or objects and only then start
// storage::RunParts, whose index picks one entry. The worker lambdas hold these lists by
// reference, so nothing may change a list until RunParts has returned.
constexpr std::string_view kUsage =
    "usage: tarnwick_storage_driver [options] <command> <args>\n"
    "commands:\n"
    "  make-bucket s3://BUCKET\n"
    "  put-file FILE s3://BUCKET/KEY     get-file s3://BUCKET/KEY FILE\n"
    "  put-dir DIR s3://BUCKET/PREFIX    get-dir s3://BUCKET/PREFIX DIR\n"
    "options:\n"
    "  --endpoint URL     the storage server (default: AWS itself)\n"
    "  --region NAME      default: AWS_REGION, else us-east-1\n"
    "  --part-size MIB    part size of the big file, up and down (default 16)\n"
    "  --parts N          parts of the big file in flight (default 8)\n"
    "  --files N          files of a folder in flight (default 32)\n"
    "  --write-buffer KIB bytes of a part gathered per write to the file (default 64)\n"
    "  --stats            print the connections opened to standard error at the end\n"
    "keys: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN from the environment\n";

// 1,048,576 as a 64-bit value, so that sizes scaled by it are computed in 64 bits.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Sizes are held in bytes, although the command line gives them in MiB and KiB; parseOptions does
// the scaling.
struct Options {
  bench::CommandLine line;  // the storage server, the command and its operands
  // These defaults are also written out in kUsage (16 MiB, 8, 32, 64 KiB), so a change here needs
  // the same change there.
  std::uint64_t part_size = 16 * kMiB;
  int parts_in_flight = 8;
  int files_in_flight = 32;
  // Small enough that a buffer is still in the CPU's cache when it is written to the file: with
  // 1 MiB buffers, copying the bytes into the page cache took twice to four times the system time.
  std::size_t write_buffer = 64 * 1024;
  bool stats = false;
};

// Both handlers write into the local `options` while ParseCommandLine runs; the parsed line itself
// is moved in only after the whole parse succeeded.
base::Result<Options> parseOptions(int argc, char** argv) {
  Options options;
  auto line = bench::ParseCommandLine(
      argc, argv, {"--stats"}, [&](std::string_view) { options.stats = true; },
      [&](std::string_view flag, const std::string& value) -> base::Status {
        // The name is checked before the value, so a misspelt flag is reported as unknown even
        // when its value is no number. The last `else` below relies on this check: only --files
        // can reach it. A new option has to be added in both places.
        if (flag != "--part-size" && flag != "--parts" && flag != "--files" &&
            flag != "--write-buffer")
          return base::Fail(fmt::format("unknown option {}", flag));
        auto number = bench::PositiveNumber(flag, value);
        if (!number)
          return base::Fail(number.error());
        // The number is widened before it is scaled: --part-size 4096 becomes 4,294,967,296 bytes,
        // which 32 bits cannot hold.
        if (flag == "--part-size")
          options.part_size = static_cast<std::uint64_t>(*number) * kMiB;
        else if (flag == "--write-buffer")
          options.write_buffer = static_cast<std::size_t>(*number) * 1024;
        else if (flag == "--parts")
          options.parts_in_flight = *number;
        else
          options.files_in_flight = *number;
        return {};
      });
  if (!line)
    return base::Fail(line.error());
  options.line = std::move(*line);
  return options;
}

// A parse error passes through with its own text; only a URL that parses but is not remote gets
// the message made here.
base::Result<storage::StorageUrl> remoteUrl(const std::string& text) {
  auto url = storage::ParseUrl(text);
  if (url && !url->IsRemote())
    return base::Fail(fmt::format("\"{}\" is not an s3:// URL", text));
  return url;
}

// `prefix` as the start of the keys below it: "" stays "", "dir" becomes "dir/".
std::string folderPrefix(std::string prefix) {
  // Without the slash, listing "dir" would also match "dir2/a", and uploading "a" below it would
  // make the key "dira". The empty prefix stays empty because a lone "/" would put a slash at the
  // start of the keys.
  if (!prefix.empty() && !prefix.ends_with('/'))
    prefix += '/';
  return prefix;
}

base::Status putFile(const base::Context& ctx, const storage::Client& client,
                     const Options& options, const std::string& path,
                     const storage::StorageUrl& to) {
  auto file = storage::PositionalFile::OpenForReading(path);
  if (!file)
    return base::Fail(file.error());
  // Asked of the open file and not of the path, so the size belongs to the very file that is read
  // below.
  auto size = file->Size();
  if (!size)
    return base::Fail(size.error());
  auto put = storage::MultipartPut(
      ctx, client, to.bucket, to.key, *file, *size,
      {.part_size = options.part_size, .parts_in_flight = options.parts_in_flight});
  if (!put)
    return base::Fail(put.error());
  return {};
}

// A new file at `path`. A get replaces what the path held, as the peer tools do; Create itself
// never empties a file.
base::Result<storage::PositionalFile> createAnew(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error_code, removing a path that does not exist counts as success, so `ec` is set only
  // by a real failure, such as a folder at `path` that still has something in it.
  std::filesystem::remove(path, ec);
  if (ec)
    return base::Fail(fmt::format("remove {}: {}", path.string(), ec.message()));
  return storage::PositionalFile::Create(path.string());
}

base::Status getFile(const base::Context& ctx, const storage::Client& client,
                     const Options& options, const storage::StorageUrl& from,
                     const std::string& path) {
  // Comes before createAnew, so that a missing object or a refused request ends the command while
  // the old local file is still there. The size found here serves both SetSize and the get.
  auto head = client.HeadObject(ctx, from.bucket, from.key);
  if (!head)
    return base::Fail(head.error());
  auto file = createAnew(path);
  if (!file)
    return base::Fail(file.error());
  // Sized up front, so that parts arriving out of order land inside the file, not past its end.
  if (auto sized = file->SetSize(head->size); !sized)
    return sized;
  auto got = storage::ParallelGet(ctx, client, from.bucket, from.key, *file,
                                  {.part_size = options.part_size,
                                   .parts_in_flight = options.parts_in_flight,
                                   .write_buffer_size = options.write_buffer,
                                   .object_size = head->size,
                                   .retry = storage::RetryPolicy::Standard()});
  if (!got)
    return base::Fail(got.error());
  // Closed explicitly so that an error on closing becomes the result of the command.
  return file->Close();
}

base::Status putDir(const base::Context& ctx, const storage::Client& client, const Options& options,
                    const std::string& root, const storage::StorageUrl& to) {
  auto listed = storage::ListLocal(ctx, root);
  if (!listed)
    return base::Fail(listed.error());
  std::vector<storage::LocalEntry> files;
  for (auto& entry : *listed) {
    // One entry that could not be listed fails the command before the first upload starts.
    if (entry.error)
      return base::Fail(*entry.error);
    // Folders get no object of their own, so an empty folder leaves nothing in the bucket.
    if (!entry.stat.is_dir)
      files.push_back(std::move(entry));
  }
  const std::string prefix = folderPrefix(to.key);
  const std::string root_slash = folderPrefix(root);
  auto failure = storage::RunParts(
      ctx, files.size(), options.files_in_flight,
      [&](const base::Context& run, int, std::size_t index) -> base::Status {
        const storage::LocalEntry& entry = files[index];
        // Relies on listed paths starting with `root` as it was given. With root "data" and target
        // key "backup", "data/a/b.txt" loses the 5 characters of "data/" and becomes
        // "backup/a/b.txt".
        const std::string key = prefix + entry.path.substr(root_slash.size());
        auto file = storage::PositionalFile::OpenForReading(entry.path);
        if (!file)
          return base::Fail(file.error());
        // Takes the context RunParts hands out, not the outer one. Both limits apply here: with
        // the defaults, 32 files of 8 parts each can mean 256 parts in flight.
        auto put = storage::MultipartPut(
            run, client, to.bucket, key, *file, entry.stat.size,
            {.part_size = options.part_size, .parts_in_flight = options.parts_in_flight});
        // Many files are under way at once, so the error has to name its own.
        if (!put)
          return base::Fail(base::Wrap(entry.path, put.error()));
        return {};
      });
  if (failure)
    return base::Fail(failure->error);
  return {};
}

base::Status getDir(const base::Context& ctx, const storage::Client& client, const Options& options,
                    const storage::StorageUrl& from, const std::string& root) {
  const std::string prefix = folderPrefix(from.key);
  std::vector<storage::ObjectSummary> objects;
  storage::ListObjectsRequest request{.prefix = prefix};
  // Asks for page after page until one is not truncated, handing each page's token to the next
  // request. S3 lists at most 1,000 keys a page, so 2,500 objects take three requests.
  for (;;) {
    auto page = client.ListObjectsV2(ctx, from.bucket, request);
    if (!page)
      return base::Fail(page.error());
    for (auto& object : page->objects)
      objects.push_back(std::move(object));
    if (!page->is_truncated)
      break;
    request.continuation_token = page->next_continuation_token;
  }

  // Every folder first, on this thread, so that the workers only create files.
  std::vector<std::filesystem::path> paths;
  // A set, so that a folder holding a thousand files is created once and not a thousand times.
  std::set<std::filesystem::path> folders;
  for (const auto& object : objects) {
    // Takes the part of the key below the prefix: "dir/a/b.txt" under "dir/" gives "a/b.txt". A
    // key that has no local path ends the command before any folder or file is made.
    auto path = storage::LocalPathUnder(root, std::string_view(object.key).substr(prefix.size()));
    if (!path)
      return base::Fail(path.error());
    // Has to come before the move below, which leaves `path` without its value. One path is pushed
    // per object, in the same order, so paths[i] always belongs to objects[i].
    folders.insert(path->parent_path());
    paths.push_back(std::move(*path));
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return base::Fail(fmt::format("mkdir {}: {}", folder.string(), ec.message()));
  }

  auto failure = storage::RunParts(
      ctx, objects.size(), options.files_in_flight,
      [&](const base::Context& run, int, std::size_t index) -> base::Status {
        const storage::ObjectSummary& object = objects[index];
        auto file = createAnew(paths[index]);
        if (!file)
          return base::Fail(file.error());
        // One part at a time within a file, unlike getFile, so no later part can land ahead of an
        // earlier one and there is no SetSize first. The parallelism comes from files_in_flight.
        auto got = storage::ParallelGet(run, client, from.bucket, object.key, *file,
                                        {.part_size = options.part_size,
                                         .parts_in_flight = 1,
                                         .write_buffer_size = options.write_buffer,
                                         .object_size = object.size,
                                         .retry = storage::RetryPolicy::Standard()});
        if (!got)
          return base::Fail(base::Wrap(object.key, got.error()));
        return file->Close();
      });
  if (failure)
    return base::Fail(failure->error);
  return {};
}

base::Status run(const Options& options) {
  const auto& args = options.line.args;
  if (args.empty())
    return base::Fail("no command");
  const std::string& command = args[0];
  constexpr std::string_view kCommands[] = {"make-bucket", "put-file", "get-file", "put-dir",
                                            "get-dir"};
  if (std::ranges::find(kCommands, command) == std::end(kCommands))
    return base::Fail(fmt::format("unknown command {}", command));
  // `args` also holds the command itself, so put-file needs three entries and make-bucket two.
  // These checks come before the client is made, so a mistyped command sends no request.
  const std::size_t operands = command == "make-bucket" ? 1 : 2;
  if (args.size() != operands + 1)
    return base::Fail(fmt::format("{} takes {} operand(s)", command, operands));

  // Kept here as well as in the client, because the connection count is read from it after the
  // command.
  auto transport = std::make_shared<storage::Transport>();
  auto client = storage::Client::Create({.credentials = bench::KeysFromEnvironment(),
                                         .region = options.line.region,
                                         .endpoint = options.line.endpoint,
                                         .transport = transport});
  if (!client)
    return base::Fail(client.error());

  const base::Context ctx;
  base::Status done;
  if (command == "make-bucket") {
    auto bucket = remoteUrl(args[1]);
    // Only the bucket of the URL is used; a key behind it is ignored.
    done = bucket ? (*client)->CreateBucket(ctx, bucket->bucket) : base::Fail(bucket.error());
  } else if (command == "put-file" || command == "put-dir") {
    // An upload names the remote side second, a download first, hence args[2] here and args[1] in
    // the branch below.
    auto to = remoteUrl(args[2]);
    if (!to)
      return base::Fail(to.error());
    done = command == "put-file" ? putFile(ctx, **client, options, args[1], *to)
                                 : putDir(ctx, **client, options, args[1], *to);
  } else {
    auto from = remoteUrl(args[1]);
    if (!from)
      return base::Fail(from.error());
    done = command == "get-file" ? getFile(ctx, **client, options, *from, args[2])
                                 : getDir(ctx, **client, options, *from, args[2]);
  }
  // Printed for a transfer that failed as well, but not after the early returns above.
  if (options.stats)
    std::fprintf(stderr, "connections opened: %ld\n", transport->connections_opened());
  return done;
}

}  // namespace

// A parse error and a failed command take the same way out, so both end with status 1 and the
// usage text.
int main(int argc, char** argv) {
  auto options = parseOptions(argc, argv);
  return bench::ExitStatus("tarnwick_storage_driver", kUsage,
                           options ? run(*options) : base::Fail(options.error()));
}
