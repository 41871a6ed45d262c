/*
 * Downloads one object or a whole folder over a storage client made for the call. Both entry
 * points check the credentials and source first, and both hand the transfer to NewFile, whose
 * Fetch runs the ranged parallel get and keeps the local file only on success. For a folder, the
 * listing is laid out into local paths and the files run as tasks that borrow the call's locals,
 * so once a task is submitted the call must reach its wait before returning. Progress travels from
 * a counting writer through one ticker per call to the callback.
 */
#include "cloud/s3/download/library_download.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "cloud/s3/download/download_settings.h"
#include "cloud/s3/download/folder_download.h"
#include "cloud/s3/download/source_url.h"
#include "cloud/s3/shared/client_options.h"
#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/report_ticker.h"
#include "cloud/s3/shared/require_credentials.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/parallel_get.h"
#include "storage/positional_file.h"
#include "utils/partial_file.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;

// The settings taken for an object whose size is not known.
constexpr std::int64_t kUnknownSize = 100 * kMiB;

// Fills `url` only when both checks pass. Credentials come first, so when both are wrong theirs is
// the error returned.
base::Status checkSource(const api::S3Credentials& credentials, std::string_view source,
                         storage::StorageUrl& url) {
  if (auto present = RequireCredentials(&credentials); !present)
    return base::Fail(base::Wrap("failed to set credentials", present.error()));
  auto parsed = ParseSource(source);
  if (!parsed)
    return base::Fail(parsed.error());
  url = std::move(*parsed);
  return {};
}

base::Result<std::shared_ptr<storage::Client>> clientFor(const std::string& endpoint,
                                                         const api::S3Credentials& credentials) {
  auto client = NewClient(CreateClientOptions(endpoint), credentials);
  if (!client)
    return base::Fail(base::Wrap("failed to create S3 client", client.error()));
  return client;
}

// A missing, zero or negative size falls back to 100 MiB, so the calculation is always given a
// positive size; a known 5 GiB is passed on as it is.
DownloadSettings settingsFor(std::optional<std::int64_t> size) {
  return calculateOptimalDownloadSettings(size.value_or(0) > 0 ? *size : kUnknownSize, NumCPU());
}

// A file made new for one download; removed again unless the download kept it.
class NewFile {
 public:
  static base::Result<NewFile> Create(const std::string& path) {
    auto file = storage::PositionalFile::Create(path);
    if (!file)
      return base::Fail(file.error());
    return NewFile(std::move(*file));
  }

  // `reports` (set when `progress` is) runs the writer's reports while the bytes arrive.
  base::Status Fetch(const base::Context& ctx, const storage::Client& client,
                     const storage::StorageUrl& url, std::optional<std::int64_t> size,
                     const FileProgressCallback& progress, ReportTicker* reports) {
    const DownloadSettings settings = settingsFor(size);
    std::optional<ProgressWriterAt> reporting;
    // Declared after `reporting` so that it is destroyed first: the registered callback holds a
    // reference to `reporting`.
    std::optional<ReportTicker::Registration> ticking;
    storage::PositionalWriter* writer = &file_;
    // Without a positive size there is no total to report against, so the get writes straight to
    // the file and the callback stays silent, even at the end.
    if (progress && reports != nullptr && size.value_or(0) > 0) {
      reporting.emplace(file_, *size, progress);
      writer = &*reporting;
      ticking.emplace(reports->Add([&reporting] { reporting->Report(); }));
    }
    storage::ParallelGetOptions options{
        .part_size = static_cast<std::uint64_t>(settings.partSize),
        .parts_in_flight = settings.concurrency,
    };
    // Left unset when unknown, while a listed size of 0 is still passed on as a real size, unlike
    // in settingsFor.
    if (size)
      options.object_size = static_cast<std::uint64_t>(*size);
    auto got = storage::ParallelGet(ctx, client, url.bucket, url.key, *writer, options);
    // The periodic reports are stopped before the final one is made below, so that an older count
    // does not follow (size, size).
    if (ticking)
      ticking->Stop();
    if (!got)
      return base::Fail(got.error());
    // Closed before the commit: a close that fails returns with the file uncommitted, so
    // `partial_` removes it as it does after a failed get.
    if (auto closed = file_.Close(); !closed)
      return closed;
    partial_.commit();
    // The writer reports at most every 100 ms: the end is told here.
    if (reporting)
      progress(*size, *size, 0.0);
    return {};
  }

 private:
  // `file_` is declared before `partial_` and so is initialized first; `partial_` must take the
  // path from the member, because the parameter has been moved from by then.
  explicit NewFile(storage::PositionalFile file) : file_(std::move(file)), partial_(file_.path()) {}
  storage::PositionalFile file_;
  utils::PartialFile partial_;
};

}  // namespace

base::Status LibraryDownloadFile(const base::Context& ctx, std::string_view source,
                                 const std::string& destination, const std::string& endpoint,
                                 const api::S3Credentials& credentials,
                                 const FileProgressCallback& progress) {
  storage::StorageUrl url;
  if (auto checked = checkSource(credentials, source, url); !checked)
    return checked;
  // The file is made before the client and the first request, so a destination that cannot be
  // created ends the call early. Later failures drop `file` uncommitted, which removes it again.
  auto file = NewFile::Create(destination);
  if (!file)
    return base::Fail(base::Wrap("failed to create output file", file.error()));
  base::Log("Creating S3 client for download from bucket: {}", url.bucket);
  auto client = clientFor(endpoint, credentials);
  if (!client)
    return base::Fail(client.error());

  std::optional<std::int64_t> size;
  if (progress) {
    base::Log("Progress callback provided, getting file size...");
    // A failed size query does not fail the download: `size` stays empty, the 100 MiB settings
    // apply and no progress is reported.
    if (auto info = (*client)->HeadObject(ctx, url.bucket, url.key); !info) {
      base::Log("Failed to stat object: {}", info.error().message());
    } else {
      size = static_cast<std::int64_t>(info->size);
      base::Log("File size: {} bytes", *size);
    }
  } else {
    base::Log("No progress callback provided");
  }
  // Computed here for the log line; Fetch works out its own settings from the same size.
  const DownloadSettings settings = settingsFor(size);
  base::Log(
      "Starting S3 download with dynamic settings - concurrency: {}, part size: {} MB (file size: "
      "{} bytes)",
      settings.concurrency, settings.partSize / kMiB, size.value_or(0));
  std::optional<ReportTicker> reports;
  if (progress)
    reports.emplace(ctx, kReportTick);
  if (auto got = file->Fetch(ctx, **client, url, size, progress, reports ? &*reports : nullptr);
      !got)
    return base::Fail(base::Wrap("download failed", got.error()));
  base::Log("Download completed successfully");
  return {};
}

base::Status LibraryDownloadFolder(const base::Context& ctx, std::string_view source,
                                   const std::string& destination, const std::string& endpoint,
                                   const api::S3Credentials& credentials,
                                   const FolderProgressCallback& progress,
                                   base::TaskManager& tasks) {
  storage::StorageUrl url;
  if (auto checked = checkSource(credentials, source, url); !checked)
    return checked;
  const std::string folder = FolderPrefix(url.key);

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) {
    return base::Fail(base::Wrap("failed to create destination directory",
                                 base::SystemError("mkdir", destination, ec.value())));
  }
  base::Log("Starting recursive download of {} with the transfer library", source);
  auto client = clientFor(endpoint, credentials);
  if (!client)
    return base::Fail(client.error());
  base::Log("Listing objects recursively from: s3://{}/{}", url.bucket, folder);
  auto listed = ListFolder(ctx, **client, url.bucket, folder);
  if (!listed) {
    base::Log("Listing error: {}", listed.error().message());
    return base::Fail(base::Wrap("listing failed with 1 errors, first error", listed.error()));
  }
  // Marker folders are already on disk after this, so a listing of nothing but markers takes the
  // early return below with its folders made.
  const FolderLayout layout = LayOutFolder(*listed, folder, destination);
  for (const FolderLayout::File& file : layout.files)
    base::Log("Found file to download: {} (size: {} bytes)", file.key, file.size);
  if (layout.files.empty() && layout.refused.empty()) {
    base::Log("No files found in folder: {}", source);
    return {};
  }
  base::Log("Found {} files to download", layout.files.size());

  std::vector<base::Error> failures;
  for (const FolderLayout::Refused& refused : layout.refused) {
    failures.push_back(base::Wrap(
        fmt::format("failed to download s3://{}/{}", url.bucket, refused.key), refused.error));
  }
  std::optional<ReportTicker> reports;  // one for the folder's files
  if (progress)
    reports.emplace(ctx, kReportTick);
  auto waiter = std::make_shared<base::RunWaiter>();
  base::Status stopped;
  for (const FolderLayout::File& file : layout.files) {
    const fs::path parent = fs::path(file.local).parent_path();
    fs::create_directories(parent, ec);
    if (ec) {
      stopped =
          base::Fail(base::Wrap(fmt::format("failed to create directory for file {}", file.local),
                                base::SystemError("mkdir", parent.string(), ec.value())));
      // Leaves the loop instead of returning, because tasks already handed over still use this
      // call's locals and must be waited for.
      break;
    }
    // The captured references hold until the wait: `file` is an element of `layout`, which is
    // const and outlives the loop.
    auto task = [&ctx, &client, &url, &file, &progress, &reports]() -> base::Status {
      const storage::StorageUrl object{
          .remote = true, .bucket = url.bucket, .key = file.key, .path = {}};
      auto made = NewFile::Create(file.local);
      if (!made) {
        return base::Fail(
            base::Wrap(fmt::format("failed to create file {}", file.local), made.error()));
      }
      FileProgressCallback reporter;
      if (progress) {
        reporter = [&progress, &file](std::int64_t downloaded, std::int64_t total, double speed) {
          progress(file.relative, downloaded, total, speed);
        };
      }
      // The size comes from the listing, so no size query is made per file; it also serves as the
      // total for progress.
      if (auto got = made->Fetch(ctx, **client, object, file.size, reporter,
                                 reports ? &*reports : nullptr);
          !got) {
        return base::Fail(
            base::Wrap(fmt::format("failed to download {}", object.String()), got.error()));
      }
      base::Log("Downloaded: {} -> {}", object.String(), file.local);
      return {};
    };
    if (auto handed = tasks.Submit(ctx, std::move(task), waiter); !handed) {
      stopped = handed;
      break;
    }
  }
  // The tasks use this call's state: every one has ended before it returns.
  waiter->Wait();
  // An error that cut the loop short takes precedence; refused keys and failed tasks are then left
  // out of the returned error.
  if (!stopped)
    return stopped;
  std::vector<base::Error> ended = waiter->Errors();
  failures.insert(failures.end(), ended.begin(), ended.end());
  // Refused keys stand before task errors: two refused keys and one failed task give "download
  // failed with 3 errors", followed by the first refused key's error.
  if (!failures.empty()) {
    return base::Fail(
        base::Wrap(fmt::format("download failed with {} errors, first error", failures.size()),
                   failures.front()));
  }
  base::Log("Folder download completed successfully: {} files downloaded to {}",
            layout.files.size(), destination);
  return {};
}

}  // namespace s3
