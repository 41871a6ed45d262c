/*
 * Sends a local file or a whole folder to S3. Upload builds the Run that the call's files share,
 * and upload checks the request, sets the expected total and takes the single-file or the folder
 * path. The folder path settles the keys before it sends anything, then hands one task per file to
 * the task manager, in one run or two. Both paths meet in uploadFileWithRetry, where each attempt
 * opens the file anew, reserves memory, takes a rate token and does a multipart put. A
 * CountingReader counts the bytes sent, and the ReportTicker has them passed on to UploadProgress.
 */
#include "cloud/s3/upload/uploader.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/memory_detector.h"
#include "cloud/s3/shared/report_ticker.h"
#include "cloud/s3/shared/require_credentials.h"
#include "cloud/s3/shared/sizes.h"
#include "cloud/s3/upload/counting_reader.h"
#include "cloud/s3/upload/folder_labels.h"
#include "cloud/s3/upload/upload_keys.h"
#include "cloud/s3/upload/upload_settings.h"
#include "storage/local_lister.h"
#include "storage/multipart_put.h"
#include "storage/object_stat.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeartbeatPeriod = 10s;
// How often the bytes the files sent are reported while they go up.
constexpr auto kReportPeriod = 100ms;
// File attempts started per second, and how many may start at once after a quiet spell.
constexpr double kAttemptsPerSecond = 100;
// An emptied bucket is full again after 200 / 100 = 2 s without attempts.
constexpr int kAttemptBurst = 200;

// Marks the error of a file that was written to while it went up: trying again would only upload
// another mix, so it is never retried.
struct FileChangedDetail final : base::ErrorDetail {};

// An error without a detail gives a null pointer, which dynamic_cast leaves null, so it counts as
// not changed.
bool fileChanged(const base::Error& err) {
  return dynamic_cast<const FileChangedDetail*>(err.detail()) != nullptr;
}

// Trailing slashes are dropped first, so "/data/in/" gives "in" and not an empty name. The loop
// stops at one character, so "/" itself ends up as an empty name.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/'))
    path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Entries named in full when a folder cannot be read whole; the rest are counted.
constexpr std::size_t kUnreadableNamed = 3;

// The refusal of a folder that has entries that could not be read: an upload of the rest would
// look complete and miss files.
base::Error unreadableFolder(const std::vector<base::Error>& unreadable) {
  // Five unreadable entries give three messages and "; and 2 more". The list must not be empty,
  // since its first error becomes the cause.
  std::string message = "cannot read the whole folder, nothing was uploaded: ";
  for (std::size_t i = 0; i < unreadable.size() && i < kUnreadableNamed; ++i)
    message += (i > 0 ? "; " : "") + unreadable[i].message();
  if (unreadable.size() > kUnreadableNamed)
    message += fmt::format("; and {} more", unreadable.size() - kUnreadableNamed);
  return base::Error::WithCause(std::move(message), unreadable.front());
}

double inMiB(std::int64_t bytes) {
  return static_cast<double>(bytes) / static_cast<double>(kMiB);
}

// Whole nanoseconds matter here: calculateBackoff takes its jitter from the last three digits.
std::int64_t unixNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// What every file of one Upload call shares. File tasks hold it, so that it outlives a folder
// upload that returned on a cancel while its running files were still ending.
struct Uploader::Run {
  base::Context ctx;
  std::string source;
  api::S3Credentials credentials;
  // Set by upload once the endpoint is known, before a client is made or a task submitted; from
  // then on it is only read.
  ClientOptions clientOptions;
  // Set even when the caller gave no progress callback, because the code that uses it does not
  // check for null.
  std::shared_ptr<UploadProgress> progress;
  // Reports what the files count as they go up, off the transport's thread. Last: its thread
  // ends before the progress it reports to goes.
  std::unique_ptr<ReportTicker> reports;
};

// One regular file of the folder listing. The size only serves to choose the strategy and to split
// small files from large ones; each attempt reads the size again from the file it opens.
struct Uploader::FileTask {
  std::string path;
  std::int64_t size = 0;
  base::Result<std::string> key;  // where it goes, or why that could not be formed
};

Uploader::Uploader(std::string endpoint, const PathManager* pathManager, base::TaskManager& tasks)
    : endpoint_(std::move(endpoint)),
      pathManager_(pathManager),
      tasks_(tasks),
      rateLimiter_(kAttemptsPerSecond, kAttemptBurst) {}

// File tasks capture `this` and use both limiters, and tasks of a cancelled folder upload may
// still be running after Upload returned. Waiting here keeps the members alive until they are
// done.
Uploader::~Uploader() {
  tasksInFlight_->Wait();
}

base::Status Uploader::Upload(const base::Context& ctx, std::string_view source,
                              std::string_view destination, const api::S3Credentials& credentials,
                              const UploadCallbacks& callbacks) {
  // A Run per call means overlapping uploads share the limiters and the task manager, but no
  // counts.
  auto run = std::make_shared<Run>();
  run->ctx = ctx;
  run->source = std::string(source);
  run->credentials = credentials;
  ProgressCallback progress;
  if (callbacks.progress) {
    // A copy: file tasks of a cancelled upload may still report after this call returned.
    progress = [report = callbacks.progress](std::int64_t transferred, std::int64_t,
                                             const std::string& file,
                                             double) { report(transferred, file); };
  }
  run->progress = std::make_shared<UploadProgress>(std::move(progress));
  run->reports = std::make_unique<ReportTicker>(ctx, kReportPeriod);
  // Runs on the caller's thread and comes back only when the result is known, so storageComplete
  // is called on that thread too. A folder without files is a success and also gets the call.
  base::Status result = upload(run, destination);
  if (result && callbacks.storageComplete)
    callbacks.storageComplete();
  return result;
}

// Credentials and both URLs are checked before the disk is touched, and the source before any
// client is made, so a wrong request fails without a connection to the service.
base::Status Uploader::upload(const std::shared_ptr<Run>& run, std::string_view destination) {
  if (auto present = RequireCredentials(&run->credentials); !present)
    return base::Fail(base::Wrap("failed to set credentials", present.error()));
  auto source = storage::ParseUrl(run->source);
  if (!source)
    return base::Fail(base::Wrap("invalid source URL", source.error()));
  auto target = storage::ParseUrl(destination);
  if (!target)
    return base::Fail(base::Wrap("invalid destination URL", target.error()));
  if (!target->IsRemote())
    return base::Fail(fmt::format("destination {} is not an S3 URL", base::Quote(destination)));
  if (source->IsRemote()) {
    return base::Fail(
        base::Wrap("failed to access source",
                   base::Error(fmt::format("{} is not a local path", base::Quote(run->source)))));
  }
  auto stat = storage::StatLocal(run->source);
  if (!stat)
    return base::Fail(base::Wrap("failed to access source", stat.error()));

  std::int64_t total = static_cast<std::int64_t>(stat->size);
  if (stat->is_dir) {
    // A failure here costs only the progress total, so the upload goes on with 0, meaning unknown.
    auto size = calculateDirectorySize(run->source);
    if (!size) {
      base::Log("Warning: Could not calculate directory size for progress tracking: {}",
                size.error().message());
    }
    total = size.value_or(0);
  }
  // Called once per Upload and before any file starts, as it resets the counters. The two runs of
  // a hybrid upload keep counting towards this one total.
  run->progress->initializeProgress(total);

  const std::string endpoint =
      run->credentials.Endpoint.empty() ? endpoint_ : run->credentials.Endpoint;
  base::Log("DEBUG: Starting upload with endpoint: {}, region: {}, has_access_key: {}", endpoint,
            run->credentials.Region, base::FormatBool(!run->credentials.AccessKeyID.empty()));
  run->clientOptions = CreateClientOptions(endpoint);

  if (stat->is_dir) {
    // Marks the destination as a folder. The slash is not doubled in the keys, because
    // folderFileKey drops empty parts: "backup/" and "a.txt" give "backup/a.txt".
    if (!target->key.ends_with('/'))
      target->key += '/';
    return uploadDirectory(run, *target);
  }
  return uploadSingleFile(*run, std::move(*target));
}

// Works on the caller's thread, without the task manager. A destination ending in "/" takes the
// source's name: "in/" with source "/data/a.txt" becomes "in/a.txt".
base::Status Uploader::uploadSingleFile(const Run& run, storage::StorageUrl destination) {
  if (destination.key.ends_with('/'))
    destination.key += baseName(run.source);
  auto client = NewClient(run.clientOptions, run.credentials);
  if (!client)
    return base::Fail(base::Wrap("failed to create S3 client", client.error()));
  return uploadFileWithRetry(run.ctx, run.source, std::move(destination), **client, *run.progress,
                             *run.reports);
}

// Goes through the listing in passes, so that unreadable entries and clashing keys are found while
// nothing has been sent yet: sort the entries, form the keys, check them, and only then choose a
// strategy and start.
base::Status Uploader::uploadDirectory(const std::shared_ptr<Run>& run,
                                       const storage::StorageUrl& destination) {
  auto entries = storage::ListLocal(run->ctx, run->source);
  if (!entries)
    return base::Fail(base::Wrap("upload cancelled", entries.error()));
  std::vector<FileTask> files;
  std::vector<base::Error> unreadable;
  for (const storage::LocalEntry& entry : *entries) {
    // Errors are sorted out first, so `regular` and `stat` are read only for entries that have
    // none. An entry that leads nowhere is just logged, while any other error refuses the whole
    // folder.
    if (entry.error && entry.leads_nowhere) {
      base::Log("Skipping entry that leads nowhere: {}", entry.error->message());
    } else if (entry.error) {
      unreadable.push_back(*entry.error);
    } else if (entry.regular) {
      files.push_back({entry.path, static_cast<std::int64_t>(entry.stat.size), {}});
    } else if (!entry.stat.is_dir) {
      // Opening a named pipe waits for a writer, a socket cannot be opened at all, and a device
      // has no end: none is a file's bytes. The file count leaves them out too.
      base::Log("Skipping {}: not a regular file", entry.path);
    }
  }
  if (!unreadable.empty())
    return base::Fail(unreadableFolder(unreadable));
  // Comes after the check for unreadable entries; otherwise a folder in which nothing could be
  // read would pass for an empty one and succeed.
  if (files.empty()) {
    base::Log("No files found in directory: {}", run->source);
    return {};
  }

  const FolderLabels labels = FolderLabels::FromListing(pathManager_, run->source, *entries);
  std::vector<FileKey> keys;
  for (FileTask& file : files) {
    // The field holds the relative path for a moment and then the full key: "/data/in/a.txt" below
    // "/data/in" is first "a.txt", then "backup/a.txt". A path outside the source keeps its error,
    // which uploadFolderRun logs.
    file.key = relativePath(run->source, file.path);
    if (file.key) {
      file.key = folderFileKey(labels, destination.key, *file.key);
      keys.push_back({file.path, *file.key});
    }
  }
  // Has to look at all files together, before a hybrid upload splits them, because each run sees
  // only its own share.
  if (auto unique = checkUniqueKeys(keys); !unique)
    return unique;
  base::Log("Found {} files to upload", files.size());
  std::vector<std::int64_t> sizes;
  sizes.reserve(files.size());
  for (const FileTask& file : files)
    sizes.push_back(file.size);
  const UploadStrategy strategy = determineUploadStrategy(sizes);
  base::Log("Upload strategy: {}", strategy.description);
  // The last argument tells whether every file gets a client of its own. Hybrid needs both kinds
  // and so leaves the switch.
  switch (strategy.strategyType) {
    case UploadStrategyType::SharedClient:
      return uploadFolderRun(run, std::move(files), destination, false);
    case UploadStrategyType::SeparateClients:
      return uploadFolderRun(run, std::move(files), destination, true);
    case UploadStrategyType::Hybrid:
      break;
  }
  return uploadWithHybridApproach(run, std::move(files), destination);
}

// Runs the small files over a shared client to their end and only then the large ones, each over
// its own. When the small run fails, the large files are not started.
base::Status Uploader::uploadWithHybridApproach(const std::shared_ptr<Run>& run,
                                                std::vector<FileTask> files,
                                                const storage::StorageUrl& destination) {
  const std::size_t count = files.size();
  std::vector<FileTask> small;
  std::vector<FileTask> large;
  // Uses the same limit as the strategy: files of 5 MiB and exactly 100 MiB are small, one of 300
  // MiB is large.
  for (FileTask& file : files)
    (file.size > kLargeFileSize ? large : small).push_back(std::move(file));
  base::Log("Hybrid approach: {} small files, {} large files", small.size(), large.size());
  if (!small.empty()) {
    if (auto done = uploadFolderRun(run, std::move(small), destination, false); !done)
      return base::Fail(base::Wrap("hybrid upload (small files) failed", done.error()));
  }
  if (!large.empty()) {
    if (auto done = uploadFolderRun(run, std::move(large), destination, true); !done)
      return base::Fail(base::Wrap("hybrid upload (large files) failed", done.error()));
  }
  base::Log("Hybrid upload completed successfully: {} total files uploaded", count);
  return {};
}

// Submits one task per file and waits for them all. A failing file does not stop the others; their
// errors are gathered and returned as one. Only a cancelled context ends the run early, and then
// tasks already submitted may still be winding down.
base::Status Uploader::uploadFolderRun(const std::shared_ptr<Run>& run, std::vector<FileTask> files,
                                       const storage::StorageUrl& destination,
                                       bool separateClients) {
  std::shared_ptr<const storage::Client> shared;
  if (!separateClients) {
    auto client = NewClient(run->clientOptions, run->credentials);
    if (!client)
      return base::Fail(base::Wrap("failed to create shared S3 client", client.error()));
    shared = std::move(*client);
  }
  // Shared with the tasks, because those of a cancelled run still record their outcome after this
  // function has returned.
  auto session = std::make_shared<UploadSession>(static_cast<int>(files.size()));
  base::Log("Starting upload session {} for {} {}files", session->ID, files.size(),
            separateClients ? "large " : "");

  auto waiter = std::make_shared<base::RunWaiter>(tasksInFlight_);
  std::vector<base::Error> notStarted;  // files the task manager did not take
  {
    // Repeats the run's last counts every 10 s while its files go up.
    ReportTicker heartbeat(run->ctx, kHeartbeatPeriod);
    // A reference is enough: `run` keeps the progress alive beyond this block, at whose end the
    // ticker goes.
    const auto beat = heartbeat.Add([&progress = *run->progress] { progress.heartbeat(); });
    for (FileTask& file : files) {
      // Looked at before every file, so that a cancel stops the submitting of a long list. Tasks
      // submitted earlier hold what they need and are not waited for here.
      if (auto err = run->ctx.Err())
        return base::Fail(base::Wrap("upload cancelled", *err));
      if (!file.key) {
        base::Log("Failed to calculate relative path for {}: {}", file.path,
                  file.key.error().message());
        session->recordFileFailed();
        continue;
      }
      storage::StorageUrl fileDestination = destination;
      fileDestination.key = std::move(*file.key);
      // Runs later on another thread, so it must not refer to locals of this function. Run,
      // session and client are held by shared pointers and the rest by value; only `this` is bare,
      // which the destructor's wait covers.
      auto task = [this, run, session, shared, path = std::move(file.path),
                   fileDestination = std::move(fileDestination)]() -> base::Status {
        return uploadFolderFile(*run, *session, shared, path, fileDestination);
      };
      // A file that is not taken does not end the run: its error joins those of the tasks after
      // the wait. A refusal caused by a cancel is not counted as a failed file.
      if (auto handed = tasks_.Submit(run->ctx, std::move(task), waiter); !handed) {
        if (run->ctx.Done())
          continue;  // the check at the top of the loop ends the run
        session->recordFileFailed();
        base::Log("Failed to upload {}: {}", file.path, handed.error().message());
        notStarted.push_back(std::move(handed.error()));
      }
    }
    // Ends early on a cancel. The errors and counts below are therefore read only once this run's
    // tasks have all finished.
    if (!waiter->Wait(run->ctx))
      return base::Fail("upload cancelled by user", base::ErrorKind::kCanceled);
  }

  // Task errors go before those of files that were not taken, and the first one is quoted and kept
  // as the cause. With 10 files, 2 failing and 1 not taken, the message says "7 succeeded, 3
  // failed".
  std::vector<base::Error> errors = waiter->Errors();
  errors.insert(errors.end(), notStarted.begin(), notStarted.end());
  const UploadSession::Stats stats = session->GetStats();
  if (!errors.empty()) {
    const base::Error& first = errors.front();
    return base::Fail(base::Error::WithCause(
        fmt::format("{}: {} succeeded, {} failed (first error: {})",
                    separateClients ? "separate clients upload" : "upload failed", stats.completed,
                    stats.failed, first.message()),
        first));
  }
  base::Log("{} completed successfully: {} files in {} ({:.1f}% success rate)",
            separateClients ? "Separate clients upload" : "Upload", files.size(),
            base::FormatDuration(std::chrono::steady_clock::now() - session->StartTime),
            session->GetSuccessRate());
  return {};
}

// The body of one file task. Each way out records exactly one outcome in the session, which the
// counts in the run's final message rely on; a new return has to do the same.
base::Status Uploader::uploadFolderFile(const Run& run, UploadSession& session,
                                        std::shared_ptr<const storage::Client> client,
                                        const std::string& path,
                                        const storage::StorageUrl& destination) {
  // A file whose turn comes after the upload was cancelled does not start.
  if (auto err = run.ctx.Err()) {
    session.recordFileFailed();
    return base::Fail(std::move(*err));
  }
  // A null client is how uploadFolderRun asks for a dedicated one. Making it here rather than when
  // submitting means it exists only once the file's turn has come; all attempts at the file then
  // use it.
  if (!client) {
    auto dedicated = NewClient(run.clientOptions, run.credentials);
    if (!dedicated) {
      session.recordFileFailed();
      return base::Fail(base::Wrap(fmt::format("failed to create dedicated S3 client for {}", path),
                                   dedicated.error()));
    }
    client = std::move(*dedicated);
    base::Log("Starting upload (dedicated client): {} -> {}", path, destination.String());
  } else {
    base::Log("Starting upload: {} -> {}", path, destination.String());
  }
  auto uploaded =
      uploadFileWithRetry(run.ctx, path, destination, *client, *run.progress, *run.reports);
  if (!uploaded) {
    session.recordFileFailed();
    base::Log("Failed to upload {}: {}", path, uploaded.error().message());
    return uploaded;
  }
  session.recordFileComplete();
  base::Log("Successfully uploaded: {}", path);
  return {};
}

base::Status Uploader::uploadFileWithRetry(const base::Context& ctx, const std::string& source,
                                           storage::StorageUrl destination,
                                           const storage::Client& client, UploadProgress& progress,
                                           ReportTicker& reports) {
  auto stat = storage::StatLocal(source);
  if (!stat)
    return base::Fail(base::Wrap(fmt::format("failed to stat file {}", source), stat.error()));
  const auto size = static_cast<std::int64_t>(stat->size);
  RetryConfig retry;
  // A 10 GiB file gets 10240 / 5 × 2 = 4096 s per attempt. Below 750 MiB, where the formula gives
  // less than 300 s, the 5 minute minimum applies.
  retry.Timeout = uploadTimeout(size);
  base::Log("Upload timeout set to {} for {:.2f} GB file", base::FormatDuration(retry.Timeout),
            static_cast<double>(size) / static_cast<double>(kGiB));
  return uploadFileWithRetryConfig(ctx, source, std::move(destination), client, progress, reports,
                                   retry);
}

// Tries until an attempt succeeds, an error is not worth a retry, the caller's context ends or the
// attempts run out. With MaxRetries 3 that is at most 4 attempts, with waits of about 1, 2 and 4 s
// between them.
base::Status Uploader::uploadFileWithRetryConfig(const base::Context& ctx,
                                                 const std::string& source,
                                                 storage::StorageUrl destination,
                                                 const storage::Client& client,
                                                 UploadProgress& progress, ReportTicker& reports,
                                                 const RetryConfig& retry) {
  std::optional<base::Error> last;
  for (int attempt = 0; attempt <= retry.MaxRetries; ++attempt) {
    // Each attempt has its own deadline below the caller's context. Running into it counts as a
    // retryable "timeout", while the caller's context stays usable for the next attempt.
    const base::Context attemptCtx = base::Context::WithTimeout(ctx, retry.Timeout);
    if (attempt > 0) {
      base::Log("[Retry {}/{}] Uploading: {} -> {}", attempt, retry.MaxRetries, source,
                destination.String());
    }
    auto uploaded =
        uploadFileWithClient(attemptCtx, source, destination, client, progress, reports);
    attemptCtx.Cancel();
    if (uploaded) {
      if (attempt > 0)
        base::Log("[Retry Success] Upload completed after {} attempts: {}", attempt + 1, source);
      return {};
    }
    const RetryVerdict verdict = isRetryableError(&uploaded.error());
    // The check for a changed file is needed besides the verdict: the verdict may come from the
    // message text, which names the file, and a name like "eof.log" would match the transient text
    // "eof".
    if (!verdict.retryable || fileChanged(uploaded.error()))
      return base::Fail(base::Wrap("non-retryable error", uploaded.error()));
    // An attempt may fail with a retryable error, such as a reset connection, just as the caller
    // cancels; no wait or further attempt should follow then.
    if (auto err = ctx.Err())
      return base::Fail(base::Wrap("context cancelled during retry", *err));
    // Stored before the break, because the return after the loop dereferences it. That also needs
    // MaxRetries to be 0 or more, so that the loop runs at least once.
    last = uploaded.error();
    if (attempt == retry.MaxRetries)
      break;
    // After attempt 1 the base is 2 s; a clock reading ending in 250 gives a jitter of (2 × 0.25 −
    // 1) × 10 % = −5 %, so the wait is 1.9 s.
    const auto wait = calculateBackoff(attempt, retry, unixNanosNow());
    base::Log("[Retry] Upload failed (reason: {}), retrying in {}: {}", verdict.reason,
              base::FormatDuration(wait), last->message());
    // Sleeps on the caller's context, since the attempt's own has been cancelled by now.
    if (auto slept = ctx.Sleep(wait); !slept)
      return base::Fail(base::Wrap("context cancelled during backoff", slept.error()));
  }
  return base::Fail(
      base::Wrap(fmt::format("upload failed after {} attempts", retry.MaxRetries + 1), *last));
}

// One whole attempt. The file is opened anew each time, so a retry sends the content and size
// found at its own start. The waits for memory and for the token run under the attempt's context,
// so they count towards its time-out.
base::Status Uploader::uploadFileWithClient(const base::Context& ctx, const std::string& source,
                                            storage::StorageUrl destination,
                                            const storage::Client& client, UploadProgress& progress,
                                            ReportTicker& reports) {
  // Folder keys were already cleaned when they were formed; this matters for a single file, where
  // "/a//b.txt" becomes "a/b.txt".
  destination.key = normalizeS3Path(destination.key);
  const std::string target = destination.String();
  base::Log("Starting upload: {} -> {}", source, target);
  auto file = storage::PositionalFile::OpenForReading(source);
  if (!file) {
    return base::Fail(base::Wrap(fmt::format("failed to open source file {}", base::Quote(source)),
                                 file.error()));
  }
  // Taken from the open file before any byte is read. It gives the size the put is told and the
  // state that before_complete compares with.
  auto version = file->CurrentVersion();
  if (!version) {
    return base::Fail(base::Wrap(fmt::format("failed to get file info for {}", base::Quote(source)),
                                 version.error()));
  }
  const auto size = static_cast<std::int64_t>(version->size);
  const UploadSettings settings =
      calculateOptimalSettings(size, NumCPU(), GetSystemMemory().AvailableMemory);
  // A 1 GiB file on 8 processors with plenty of free memory gets 64 MiB parts, 8 at a time, and so
  // reserves 512 MiB.
  const std::int64_t memory = settings.Concurrency * settings.PartSize;
  // Comes before the rate token: a token spent ahead of a long wait for memory would no longer
  // space out the real starts.
  if (auto reserved = memoryLimiter_.Acquire(ctx, memory); !reserved)
    return reserved;
  // Gives the memory back on every return below, so a file waiting for its next attempt holds
  // none. It is declared after the Acquire succeeded, so a refused reservation is not released.
  struct Reservation {
    MemoryLimiter& limiter;
    std::int64_t bytes;
    ~Reservation() { limiter.Release(bytes); }
  } const reservation{memoryLimiter_, memory};
  base::Log(
      "Uploading file: {} ({:.2f} MB) to {} with concurrency={}, partSize={:.2f} MB, "
      "memory={:.2f} MB",
      source, inMiB(size), target, settings.Concurrency, inMiB(settings.PartSize), inMiB(memory));

  // Declared before the options and the ticker entry, whose callbacks refer to it, so that it
  // outlives both.
  CountingReader body(*file, progress, baseName(source), size);
  // Every attempt takes a token, retries included, from the one bucket that all uploads of this
  // engine share.
  if (auto token = rateLimiter_.Wait(ctx); !token)
    return base::Fail(base::Wrap("rate limiter error", token.error()));
  const storage::MultipartPutOptions options{
      .part_size = static_cast<std::uint64_t>(settings.PartSize),
      .parts_in_flight = settings.Concurrency,
      .on_sent = [&body](std::uint64_t bytes) { body.Sent(bytes); },
      .before_complete = [&]() -> base::Status {
        // A version that cannot be read counts as changed too, since the file can then no longer
        // be shown to be the same.
        auto now = file->CurrentVersion();
        if (now && *now == *version)
          return {};
        return base::Fail(base::Error(
            fmt::format("file {} changed while it was uploaded (its size or modification time "
                        "differ from when the upload started)",
                        base::Quote(source)),
            base::ErrorKind::kGeneric, 0, std::make_shared<FileChangedDetail>()));
      },
  };
  auto reporting = reports.Add([&body] { body.Report(); });
  auto put = storage::MultipartPut(ctx, client, destination.bucket, destination.key, body,
                                   version->size, options);
  // The ticker reported the bytes while they went; the last of them are reported here, so that
  // the run's count comes out exact.
  reporting.Stop();
  body.Report();
  if (!put) {
    // Passed on without a wrapper, so that the marker stays on the error itself, where fileChanged
    // looks for it.
    if (fileChanged(put.error()))
      return base::Fail(put.error());
    return base::Fail(base::Wrap(
        fmt::format("upload of {} to {} failed", base::Quote(source), base::Quote(target)),
        put.error()));
  }
  return {};
}

// Adds up everything below `path` that is not a directory. Links to directories are not followed,
// and the first entry that cannot be read ends the walk with an error instead of a partial sum.
base::Result<std::int64_t> Uploader::calculateDirectorySize(std::string_view path) {
  namespace fs = std::filesystem;
  std::int64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(fs::path(path), ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0)
      return base::Fail(base::SystemError("lstat", it->path().string(), errno));
    if (!S_ISDIR(st.st_mode))
      total += static_cast<std::int64_t>(st.st_size);  // a link counts with its own size
  }
  // A failed step turns the iterator into the end iterator, so only `ec` tells a broken walk from
  // a finished one.
  if (ec)
    return base::Fail(base::SystemError("open", path, ec.value()));
  return total;
}

}  // namespace s3
