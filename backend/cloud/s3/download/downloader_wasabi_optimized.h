#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/task_manager.h"
#include "cloud/s3/download/bandwidth_detector.h"
#include "cloud/s3/download/final_optimized_settings.h"
#include "cloud/s3/shared/client_pool.h"
#include "cloud/s3/shared/connection_budget.h"
#include "cloud/s3/shared/connection_warmer.h"
#include "cloud/s3/shared/rate_limiter.h"
#include "cloud/s3/shared/report_ticker.h"
#include "storage/credentials.h"
#include "storage/objects.h"

namespace s3 {

// The default download road for one storage endpoint and region: one object at a time as many
// ranged parts at once over that endpoint and region's client pool, each part written straight into
// its place in a pre-sized local file.
//
// Settings come from the last bandwidth measurement when it is at most 5 minutes old (measured
// again when it is not, on an object of the bucket between 5 and 50 MiB), and from the static
// table when none can be had. Connections come from a budget: those the pool already holds are
// reused at once, new ones start at most 240 a minute, and warming tops the pool's connections up
// to what a file wants (5 to 20 of them) rather than sending warm-up requests before every file.
//
// Every call signs with the credentials it is given, so downloads of several projects on the same
// endpoint and region share the pool at once, each with its own keys. A project elsewhere needs a
// downloader (and a pool) of its own: every request goes to the pool's endpoint, signed for its
// region.
//
// Ownership: the pool is the caller's, given to New, and must outlive the downloader; the
// downloader sets it up and is its only borrower.
//
// Threads: every member may be called from any number of threads at once. The transport's thread
// only counts the bytes written (atomic adds); a DownloadFile or DownloadFolder call with a
// progress callback has a report thread of its own that passes the counts on every 100 ms, and
// a file's final report comes from the thread that ran the file, so a slow callback holds up no
// transfer, only the reports after it. The stored measurement
// is read and replaced under a lock; of the calls that find it stale at once, one measures and the
// others wait for it and take what it found.
// Cancellation: cancelling `ctx` stops the pool waits, the requests and the parts in flight.
class WasabiOptimizedDownloader {
 public:
  using FileProgress = std::function<void(std::int64_t downloaded, std::int64_t total)>;
  using FolderProgress =
      std::function<void(const std::string& key, std::int64_t downloaded, std::int64_t total)>;

  // Sets `pool` up for this endpoint, region and credentials with room for 250 clients ("failed
  // to initialize S3 client pool: %w").
  static base::Result<std::unique_ptr<WasabiOptimizedDownloader>> New(
      S3ClientPool& pool, std::string_view endpoint, std::string_view region,
      std::string_view accessKeyID, std::string_view secretAccessKey,
      std::string_view sessionToken);

  // Downloads bucket/key into a new file at `localPath` (its folder made as needed). The file is
  // created exclusively: one that exists is never replaced ("failed to create file: %w"). A
  // download that fails removes the file ("download failed: %w"). `progress` hears (downloaded,
  // total) at most every 100 ms, and (size, size) once the file is whole.
  base::Status DownloadFile(const base::Context& ctx, std::string_view bucket, std::string_view key,
                            const std::string& localPath,
                            const storage::StaticCredentials& credentials,
                            const FileProgress& progress = {});

  // Downloads every object under the folder `prefix` (at any depth; its "/" is added when missing,
  // so that no sibling whose name begins alike comes along) into `localDirectory`, each at its
  // key's path below the folder, up to 250 files at once, all within 6 hours. Empty objects become
  // empty files; folder markers (keys ending in "/") become folders. A key that would lead out of
  // the folder is not written and counts as failed. The files that failed do not stop the others:
  // "download errors: [<error> <error> ...]" at the end, in the order they failed; the files that
  // arrived stay. `progress` hears (key, downloaded, total) for each file, from many threads.
  base::Status DownloadFolder(const base::Context& ctx, std::string_view bucket,
                              std::string_view prefix, const std::string& localDirectory,
                              const storage::StaticCredentials& credentials,
                              const FolderProgress& progress = {});

  // The settings for a file of `size` bytes; never fails (the static table is the fallback).
  OptimizedDownloadSettings GetAdaptiveSettings(const base::Context& ctx, std::string_view bucket,
                                                std::int64_t size,
                                                const storage::StaticCredentials& credentials);

  // On by default: measured bandwidth is used. Off: a stored measurement is used however old, and
  // none is taken.
  void EnableAdaptiveMode(bool enabled) { enableAdaptive_ = enabled; }

 private:
  explicit WasabiOptimizedDownloader(S3ClientPool& pool);

  base::Result<BandwidthResult> detectBandwidthFromBucket(
      const base::Context& ctx, std::string_view bucket,
      const storage::StaticCredentials& credentials);
  // DownloadFile with the report ticker of the call (null: nothing is reported while the bytes
  // arrive).
  base::Status downloadFile(const base::Context& ctx, std::string_view bucket, std::string_view key,
                            const std::string& localPath,
                            const storage::StaticCredentials& credentials,
                            const FileProgress& progress, ReportTicker* reports);
  base::Status download(const base::Context& ctx, std::string_view bucket, std::string_view key,
                        const std::string& localPath, std::int64_t size,
                        const OptimizedDownloadSettings& settings,
                        const storage::StaticCredentials& credentials, const FileProgress& progress,
                        ReportTicker* reports);
  void warm(const base::Context& ctx, std::string_view bucket, int concurrency,
            const storage::StaticCredentials& credentials);

  S3ClientPool& pool_;
  ConnectionRateLimiter rateLimiter_;
  ConnectionBudget connections_;
  BandwidthDetector bandwidthDetector_;
  ConnectionWarmer warmer_;
  std::atomic<bool> enableAdaptive_{true};
  // Held while a measurement runs, so that the files of a folder that start together wait for one
  // measurement instead of each running its own.
  std::mutex measuring_;
  std::mutex mu_;
  std::optional<BandwidthResult> lastBandwidthTest_;    // guarded by mu_
  std::chrono::steady_clock::time_point lastTestTime_;  // guarded by mu_
  int measurements_ = 0;  // measurements run so far, failed ones too; guarded by mu_
  // The file tasks of folder downloads; last, so that its threads end before what they use.
  base::TaskManager workers_;
};

// The object a bandwidth test reads, among the first listed ones: the first of 5 to 50 MiB, else
// the very first when it has at least 1 MiB, else none.
std::optional<std::string> ChooseBandwidthTestObject(
    const std::vector<storage::ObjectSummary>& objects);

// Connections to warm for a file run with `concurrency` parts in flight: a quarter of them, 5
// to 20.
int OptimalWarmupCount(int concurrency);

}  // namespace s3
