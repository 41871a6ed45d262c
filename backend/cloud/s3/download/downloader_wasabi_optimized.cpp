/*
 * Downloads one object, or every object under a prefix, over a shared client pool, with part size
 * and concurrency taken from a bandwidth measurement where one can be had. A file's size is read
 * first, the settings are worked out from it, and download() then warms connections, takes its
 * share of them and writes the parts into a local file. A folder is listed and laid out, and its
 * files run as worker tasks over that same path, their errors gathered into one. All files share
 * the connection budget and the last measurement; mu_ guards the measurement, and measuring_ lets
 * one test run at a time.
 */
#include "cloud/s3/download/downloader_wasabi_optimized.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "base/log.h"
#include "cloud/s3/download/adaptive_settings.h"
#include "cloud/s3/download/folder_download.h"
#include "cloud/s3/download/multipart_progress_writer.h"
#include "cloud/s3/download/progress_writer.h"
#include "cloud/s3/shared/sizes.h"
#include "storage/positional_file.h"
#include "utils/partial_file.h"

namespace s3 {
namespace {

// Used for the client pool's size, for the number of workers and as the limit the recommended pool
// size is compared with, so a change here moves all three.
constexpr int kPoolSize = 250;
constexpr int kConnectionsPerMinute = 240;
constexpr auto kMeasurementLifetime = std::chrono::seconds(300);
constexpr int kBandwidthRuns = 3;
constexpr auto kFolderTimeLimit = std::chrono::hours(6);
constexpr int kWriteBufferBytes = 64 * 1024;

// Connections taken from the budget, given back on every way out.
class HeldConnections {
 public:
  // Takes nothing itself: `count` must already have been acquired from `budget`, which has to
  // outlive this object.
  HeldConnections(ConnectionBudget& budget, int count) : budget_(budget), count_(count) {}
  ~HeldConnections() { budget_.Release(count_); }
  // A copy would give the same connections back twice.
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;

 private:
  ConnectionBudget& budget_;
  int count_;
};

// Rounds down, so anything under 1 MiB shows as 0; used for log lines only.
std::int64_t wholeMiB(std::int64_t bytes) {
  return bytes / kMiB;
}

}  // namespace

std::optional<std::string> ChooseBandwidthTestObject(
    const std::vector<storage::ObjectSummary>& objects) {
  const auto sized = std::find_if(objects.begin(), objects.end(), [](const auto& object) {
    return object.size >= static_cast<std::uint64_t>(5 * kMiB) &&
           object.size <= static_cast<std::uint64_t>(50 * kMiB);
  });
  if (sized != objects.end())
    return sized->key;
  if (!objects.empty() && objects.front().size >= static_cast<std::uint64_t>(kMiB))
    return objects.front().key;
  return std::nullopt;
}

// A quarter of the concurrency, held between 5 and 20: 8 gives 5, 40 gives 10 and 100 gives 20.
int OptimalWarmupCount(int concurrency) {
  return std::clamp(concurrency / 4, 5, 20);
}

WasabiOptimizedDownloader::WasabiOptimizedDownloader(S3ClientPool& pool)
    : pool_(pool),
      rateLimiter_(kConnectionsPerMinute),
      connections_(rateLimiter_),
      bandwidthDetector_(pool),
      warmer_(pool),
      workers_(kPoolSize) {}

base::Result<std::unique_ptr<WasabiOptimizedDownloader>> WasabiOptimizedDownloader::New(
    S3ClientPool& pool, std::string_view endpoint, std::string_view region,
    std::string_view accessKeyID, std::string_view secretAccessKey, std::string_view sessionToken) {
  // Endpoint and region are fixed for the pool here, while later calls hand GetClient their own
  // credentials. The downloader keeps a reference to the pool, so the pool must outlive it.
  if (auto initialized =
          pool.Initialize(endpoint, region, accessKeyID, secretAccessKey, sessionToken, kPoolSize);
      !initialized) {
    return base::Fail(base::Wrap("failed to initialize S3 client pool", initialized.error()));
  }
  return std::unique_ptr<WasabiOptimizedDownloader>(new WasabiOptimizedDownloader(pool));
}

base::Status WasabiOptimizedDownloader::DownloadFile(const base::Context& ctx,
                                                     std::string_view bucket, std::string_view key,
                                                     const std::string& localPath,
                                                     const storage::StaticCredentials& credentials,
                                                     const FileProgress& progress) {
  // Made only when someone listens. It lives until downloadFile has returned, so the pointer
  // passed down stays valid throughout.
  std::optional<ReportTicker> reports;
  if (progress)
    reports.emplace(ctx, kReportTick);
  return downloadFile(ctx, bucket, key, localPath, credentials, progress,
                      reports ? &*reports : nullptr);
}

base::Status WasabiOptimizedDownloader::downloadFile(const base::Context& ctx,
                                                     std::string_view bucket, std::string_view key,
                                                     const std::string& localPath,
                                                     const storage::StaticCredentials& credentials,
                                                     const FileProgress& progress,
                                                     ReportTicker* reports) {
  base::Log("Starting download of {}/{}", bucket, key);
  std::int64_t size = 0;
  {
    // The block lets go of this client before the settings step and the transfer ask the pool for
    // theirs.
    auto client = pool_.GetClient(ctx, &credentials);
    if (!client)
      return base::Fail(base::Wrap("failed to get S3 client from pool", client.error()));
    auto info = (*client)->HeadObject(ctx, bucket, key);
    if (!info)
      return base::Fail(base::Wrap("failed to get object info", info.error()));
    size = static_cast<std::int64_t>(info->size);
  }
  const OptimizedDownloadSettings settings = GetAdaptiveSettings(ctx, bucket, size, credentials);
  return download(ctx, bucket, key, localPath, size, settings, credentials, progress, reports);
}

base::Status WasabiOptimizedDownloader::DownloadFolder(
    const base::Context& ctx, std::string_view bucket, std::string_view prefix,
    const std::string& localDirectory, const storage::StaticCredentials& credentials,
    const FolderProgress& progress) {
  // One limit for the whole folder: the listing, the wait for a worker and every file count
  // against the same six hours.
  const base::Context folderCtx = base::Context::WithTimeout(ctx, kFolderTimeLimit);
  const std::string folder = FolderPrefix(prefix);
  std::vector<storage::ObjectSummary> objects;
  {
    auto client = pool_.GetClient(folderCtx, &credentials);
    if (!client)
      return base::Fail(base::Wrap("failed to get S3 client from pool", client.error()));
    auto listed = ListFolder(folderCtx, **client, bucket, folder);
    if (!listed)
      return base::Fail(base::Wrap("failed to list objects", listed.error()));
    objects = std::move(*listed);
  }

  // The tasks below refer to entries of `layout.files`, so the layout must stay unchanged until
  // the wait is over.
  const FolderLayout layout = LayOutFolder(objects, folder, localDirectory);
  // Files that never ran, whether refused by the layout or not accepted by the workers. They do
  // not stop the others and are reported at the end.
  std::vector<base::Error> notStarted;
  for (const FolderLayout::Refused& refused : layout.refused)
    notStarted.push_back(
        base::Wrap(fmt::format("failed to download {}", refused.key), refused.error));
  std::optional<ReportTicker> reports;  // one for the folder's files
  if (progress)
    reports.emplace(folderCtx, kReportTick);
  auto waiter = std::make_shared<base::RunWaiter>();
  for (const FolderLayout::File& file : layout.files) {
    // File, credentials, progress and ticker are captured by reference. That holds only because
    // this method does not return between the first Submit and the Wait below.
    auto task = [this, folderCtx, bucket = std::string(bucket), &file, &credentials, &progress,
                 &reports]() -> base::Status {
      FileProgress reporter;
      if (progress) {
        // Adds the key, so that the listener can tell apart the files that report at the same
        // time.
        reporter = [&progress, &file](std::int64_t downloaded, std::int64_t total) {
          progress(file.key, downloaded, total);
        };
      }
      if (auto got = downloadFile(folderCtx, bucket, file.key, file.local, credentials, reporter,
                                  reports ? &*reports : nullptr);
          !got) {
        return base::Fail(base::Wrap(fmt::format("failed to download {}", file.key), got.error()));
      }
      return {};
    };
    if (auto handed = workers_.Submit(folderCtx, std::move(task), waiter); !handed) {
      notStarted.push_back(
          base::Wrap(fmt::format("failed to download {}", file.key), handed.error()));
    }
  }
  // No return may be placed between the loop and this line: running tasks still use this call's
  // locals.
  waiter->Wait();

  // Errors of tasks that ran come before those of files that never started, so the first of them
  // becomes the cause of the combined error.
  std::vector<base::Error> errors = waiter->Errors();
  errors.insert(errors.end(), notStarted.begin(), notStarted.end());
  if (errors.empty())
    return {};
  std::string texts;
  // The messages are joined by single spaces: "a" and "b" end up as "download errors: [a b]".
  for (const base::Error& error : errors)
    texts += (texts.empty() ? "" : " ") + error.message();
  return base::Fail(
      base::Error::WithCause(fmt::format("download errors: [{}]", texts), errors.front()));
}

// Never fails: without a usable measurement it answers with the static settings for the size. A
// test it starts runs on the calling thread, so the first file waits for it.
OptimizedDownloadSettings WasabiOptimizedDownloader::GetAdaptiveSettings(
    const base::Context& ctx, std::string_view bucket, std::int64_t size,
    const storage::StaticCredentials& credentials) {
  // The measurement to use: the last one while it is fresh (or adaptive mode is off); none when
  // a new one is due. Also the number of measurements run so far.
  const auto current = [this]() -> std::pair<std::optional<BandwidthResult>, int> {
    // Measurement and count are read under one lock, so they belong to the same moment.
    const std::lock_guard lock(mu_);
    const bool due = !lastBandwidthTest_ ||
                     std::chrono::steady_clock::now() - lastTestTime_ > kMeasurementLifetime;
    // With adaptive mode off this may still be empty, and the method then ends at the static
    // settings without running a test.
    return {!due || !enableAdaptive_ ? lastBandwidthTest_ : std::nullopt, measurements_};
  };
  auto [measured, before] = current();
  std::unique_lock<std::mutex> measuring;
  if (!measured && enableAdaptive_) {
    // One measurement at a time: the files of a folder that start together wait for the one that
    // runs and take what it found (the static settings when it failed) rather than each measuring.
    measuring = std::unique_lock(measuring_);
    int after = 0;
    // Read again, as another file may have measured during the wait. Say A and B both saw count 0:
    // A raises it to 1 and tests while B waits. If the test fails, B finds no result but 1 instead
    // of 0 and takes the static settings; a file that comes later starts from 1 and tests again.
    std::tie(measured, after) = current();
    if (!measured && after != before)
      return GetUltraOptimizedSettings(size);
  }
  if (!measured && enableAdaptive_) {
    {
      // Counted before the test runs, so that a failed test is also seen by those waiting.
      const std::lock_guard lock(mu_);
      ++measurements_;
    }
    base::Log("Running bandwidth detection test...");
    // Runs without mu_, which is only taken for the short reads and writes around it.
    auto detected = detectBandwidthFromBucket(ctx, bucket, credentials);
    if (!detected) {
      base::Log("Bandwidth detection failed, using static settings: {}",
                detected.error().message());
      return GetUltraOptimizedSettings(size);
    }
    {
      // Result and time change together, so no reader pairs a new result with an old time. The
      // lifetime counts from the end of the test.
      const std::lock_guard lock(mu_);
      lastBandwidthTest_ = *detected;
      lastTestTime_ = std::chrono::steady_clock::now();
    }
    base::Log("Bandwidth detected: {:.2f} MB/s ({:.2f} Mbps)", detected->MegabytesPerSecond,
              detected->MegabitsPerSecond);
    measured = *detected;
  }
  if (!measured)
    return GetUltraOptimizedSettings(size);
  // The measurement is shared, but the settings are worked out anew for each file's size.
  const AdaptiveSettings adaptive =
      NewAdaptiveSettingsCalculator(*measured).CalculateSettings(size);
  // Only logged: the pool keeps its size, and the settings are returned as calculated.
  if (adaptive.WorkerPoolSize > kPoolSize) {
    base::Log("Recommended worker pool size ({}) exceeds current size ({})",
              adaptive.WorkerPoolSize, kPoolSize);
  }
  base::Log("{}", adaptive.GetSettingsReport(*measured));
  return {adaptive.PartSize, adaptive.Concurrency, adaptive.BufferSize};
}

base::Result<BandwidthResult> WasabiOptimizedDownloader::detectBandwidthFromBucket(
    const base::Context& ctx, std::string_view bucket,
    const storage::StaticCredentials& credentials) {
  std::string key;
  {
    auto client = pool_.GetClient(ctx, &credentials);
    if (!client)
      return base::Fail(base::Wrap("failed to get S3 client", client.error()));
    // Looks at no more than ten objects from the start of the bucket, without a prefix, so the
    // test object need not be one that is being downloaded.
    auto listed =
        (*client)->ListObjectsV2(ctx, bucket, storage::ListObjectsRequest{.max_keys = 10});
    if (!listed)
      return base::Fail(base::Wrap("failed to list objects", listed.error()));
    auto chosen = ChooseBandwidthTestObject(listed->objects);
    // Not fatal to the download: GetAdaptiveSettings logs the error and goes on with the static
    // settings.
    if (!chosen)
      return base::Fail("no suitable file found for bandwidth testing");
    key = std::move(*chosen);
  }
  base::Log("Using {} for bandwidth test", key);
  return bandwidthDetector_.DetectBandwidthMultiple(ctx, bucket, key, kBandwidthRuns, &credentials);
}

// Best effort: failures are logged and the download goes on, opening its connections as it needs
// them.
void WasabiOptimizedDownloader::warm(const base::Context& ctx, std::string_view bucket,
                                     int concurrency,
                                     const storage::StaticCredentials& credentials) {
  // Only what the pool does not hold yet: the connections of earlier files are reused as they are.
  const int missing = OptimalWarmupCount(concurrency) - connections_.Started();
  // With a concurrency of 40 the goal is 10: if 4 were started, 6 are missing; from 10 on there is
  // nothing to do.
  if (missing <= 0)
    return;
  auto taken = connections_.Acquire(ctx, missing);
  if (!taken) {
    base::Log("Connection warming failed (non-fatal): {}", taken.error().message());
    return;
  }
  // Given back when this method ends, before download() acquires its own share; otherwise a file
  // would compete with its own warming.
  const HeldConnections held(connections_, *taken);
  if (auto warmed = warmer_.WarmConnections(ctx, bucket, *taken, &credentials); !warmed)
    base::Log("Connection warming failed (non-fatal): {}", warmed.error().message());
}

base::Status WasabiOptimizedDownloader::download(const base::Context& ctx, std::string_view bucket,
                                                 std::string_view key, const std::string& localPath,
                                                 std::int64_t size,
                                                 const OptimizedDownloadSettings& settings,
                                                 const storage::StaticCredentials& credentials,
                                                 const FileProgress& progress,
                                                 ReportTicker* reports) {
  warm(ctx, bucket, settings.Concurrency, credentials);

  auto manager = pool_.GetDownloader(ctx, &credentials);
  if (!manager)
    return base::Fail(base::Wrap("failed to get downloader from pool", manager.error()));
  // The parts run over the connections the budget gives: those the pool holds first. A file never
  // holds more than it has parts, so the small files of a folder leave the rest to each other.
  const std::int64_t parts = settings.PartSize > 0 ? ceilDiv(size, settings.PartSize) : 1;
  // 20 MiB in parts of 8 MiB make 3 parts, so a concurrency of 16 still asks for 3. An empty file
  // has 0 parts and asks for 1. The minimum is taken in 64 bits, so a huge part count is cut down
  // before the cast.
  const int wanted = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(parts, settings.Concurrency)));
  auto connections = connections_.Acquire(ctx, wanted);
  if (!connections)
    return base::Fail(base::Wrap("download failed", connections.error()));
  // Kept until the method returns, so the connections come back on failures too. The count is what
  // the budget granted, which is also the concurrency set below.
  const HeldConnections held(connections_, *connections);
  (*manager)->PartSize = settings.PartSize;
  (*manager)->Concurrency = *connections;
  // The settings' buffer bounds what a part gathers before it writes; beyond a buffer that stays
  // in the processor's cache, bigger ones only cost system time in the copy to the file (measured
  // on the 1 GiB download: 4 MiB buffers took twice the system time of 64 KiB ones).
  (*manager)->BufferSize = std::min(settings.BufferSize, kWriteBufferBytes);

  base::Log("Download configuration:");
  base::Log("  File size: {} MB", wholeMiB(size));
  base::Log("  Part size: {} MB", wholeMiB(settings.PartSize));
  base::Log("  Concurrency: {}", *connections);
  base::Log("  Buffer size: {} MB", wholeMiB(settings.BufferSize));
  base::Log("  Total parts: {}", settings.PartSize > 0 ? ceilDiv(size, settings.PartSize) : 0);

  // Stays clear when the path has no parent, so the check below passes without a directory being
  // made.
  std::error_code ec;
  const auto parent = std::filesystem::path(localPath).parent_path();
  if (!parent.empty())
    std::filesystem::create_directories(parent, ec);
  if (ec) {
    return base::Fail(base::Wrap("failed to create directory",
                                 base::SystemError("mkdir", parent.string(), ec.value())));
  }
  auto file = storage::PositionalFile::Create(localPath);
  if (!file)
    return base::Fail(base::Wrap("failed to create file", file.error()));
  // Made only after Create has succeeded, so its clean-up cannot touch a file that this call did
  // not create.
  utils::PartialFile partial(localPath);

  if (size > 0) {
    // Sets the full length up front. A failure is only logged, as the parts can still be written
    // at their offsets; an empty file needs no sizing.
    if (auto sized = file->SetSize(static_cast<std::uint64_t>(size)); !sized)
      base::Log("File pre-allocation failed (non-fatal): {}", sized.error().message());
    else
      base::Log("Pre-allocated {} MB on disk", wholeMiB(size));
  }

  // Declared before `ticking`, so that it is destroyed after it: the registered tick refers to
  // this writer.
  std::optional<MultipartProgressWriterAt> reporting;
  std::optional<ReportTicker::Registration> ticking;
  // Writes go straight to the file unless progress is wanted, in which case the counting writer is
  // put in between.
  storage::PositionalWriter* writer = &*file;
  if (progress && reports != nullptr) {
    reporting.emplace(*file, size,
                      [&progress](std::int64_t downloaded, std::int64_t total, double) {
                        progress(downloaded, total);
                      });
    reporting->SetPartSize(settings.PartSize);
    writer = &*reporting;
    ticking.emplace(reports->Add([&reporting] { reporting->Report(); }));
  }
  base::Status done;
  // Each part is written at its own offset, so the parts may finish in any order.
  auto got = (*manager)->Download(ctx, bucket, key, *writer, static_cast<std::uint64_t>(size));
  // Stopped before the final report below, so that the ticks are over when the end is told.
  if (ticking)
    ticking->Stop();
  if (!got) {
    done = base::Fail(base::Wrap("download failed", got.error()));
  } else if (auto closed = file->Close(); !closed) {
    // A write error may only show at the close, so a failed close fails the download.
    done = base::Fail(base::Wrap("download failed", closed.error()));
  }
  // Returns with `partial` uncommitted, so an incomplete file is not kept as a finished one.
  if (!done)
    return done;
  // Only after the transfer and the close have both succeeded: from here on the file stays.
  partial.commit();
  // The writer reports at most every 100 ms: the end is told here, so that a folder's small files,
  // done within their first 100 ms, count too.
  if (progress)
    progress(size, size);
  return {};
}

}  // namespace s3
