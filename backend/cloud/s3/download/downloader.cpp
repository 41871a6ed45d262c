/*
 * Sends each file or folder download to an optimized downloader kept per endpoint and region, or
 * to the plain transfer library when that downloader cannot be made, and builds ZIP downloads on
 * top of both. A single call first asks optimized() for the engine, then parses the source and
 * passes its own credentials along. A ZIP call makes a staging folder beside the archive, fetches
 * the items one after another through the same two public calls, and packs the folder last. The
 * kept routes are shared between threads under mu_, while staging and progress sums belong to one
 * ZIP call.
 */
#include "cloud/s3/download/downloader.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/task_manager.h"
#include "cloud/s3/download/library_download.h"
#include "cloud/s3/download/source_url.h"
#include "cloud/s3/download/zip_archive.h"
#include "cloud/s3/shared/require_credentials.h"
#include "storage/errors.h"
#include "storage/url.h"
#include "utils/filepath.h"

namespace s3 {
namespace {

namespace fs = std::filesystem;

storage::StaticCredentials keysOf(const api::S3Credentials& credentials) {
  return {credentials.AccessKeyID, credentials.SecretAccessKey, credentials.SessionToken};
}

// The last "/"-separated segment of a key without its outer "/"s; empty for a key of only "/"s.
std::string lastSegment(std::string_view key) {
  while (key.starts_with('/'))
    key.remove_prefix(1);
  // A key of only "/"s is empty by now and is answered here; "//a/b/" arrives as "a/b/" and gives
  // "b".
  return key.empty() ? "" : utils::BaseName(key);
}

// A folder gathered for a ZIP archive, removed with everything in it on every way out.
class StagingFolder {
 public:
  // Also creates the archive's missing parent folders, and those stay when the staging folder is
  // removed. A bare "out.zip" has no parent, so the current directory is used.
  static base::Result<StagingFolder> MakeBeside(const std::string& zipPath) {
    fs::path dir = fs::path(zipPath).parent_path();
    if (dir.empty())
      dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      return base::Fail(base::Wrap("failed to create temp directory",
                                   base::SystemError("mkdir", dir.string(), ec.value())));
    }
    std::string name = (dir / "ombrel_download_XXXXXX").string();
    // mkdtemp writes the chosen letters over the six X's in place, so from here on `name` holds
    // the real path.
    if (::mkdtemp(name.data()) == nullptr) {
      return base::Fail(
          base::Wrap("failed to create temp directory", base::SystemError("mkdtemp", name, errno)));
    }
    return StagingFolder(std::move(name));
  }
  // The source must be left with an empty path, which the destructor takes as nothing to remove.
  // Otherwise a moved-from object could delete the folder its successor is still using.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    if (path_.empty())
      return;
    // The error_code form reports a failed removal instead of throwing out of the destructor; the
    // failure is then ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  explicit StagingFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Adds up the items' reports of one ZIP run into one report over all of them, one at a time.
class ZipProgress {
 public:
  // One zeroed entry per source. The vector is never resized, so the indexes captured by the
  // callbacks below stay valid.
  ZipProgress(std::size_t items, FileProgressCallback callback)
      : items_(items), callback_(std::move(callback)) {}

  // The returned callback keeps `this`, so it must not be called after this object is gone.
  // Without a user callback it is empty, which tells the download that no reports are wanted.
  FileProgressCallback ForFile(std::size_t item) {
    if (!callback_)
      return {};
    return [this, item](std::int64_t downloaded, std::int64_t total, double speed) {
      const std::lock_guard lock(mu_);
      // A file's reports are running counts, so each one replaces the last instead of being added.
      items_[item].downloaded = downloaded;
      if (total > 0)
        items_[item].size = total;
      report(speed);
    };
  }

  FolderProgressCallback ForFolder(std::size_t item) {
    if (!callback_)
      return {};
    return [this, item](const std::string& file, std::int64_t downloaded, std::int64_t total,
                        double speed) {
      const std::lock_guard lock(mu_);
      Item& entry = items_[item];
      // A file's first report creates its entry at 0. Reports of 100 and then 250 therefore add
      // 100 and 150 to the item, not 350.
      auto& seen = entry.files[file];
      if (total > 0 && seen == 0)
        entry.size += total;
      // The item's count is the sum over its files, kept as it changes.
      entry.downloaded += downloaded - seen;
      seen = downloaded;
      report(speed);
    };
  }

 private:
  struct Item {
    std::int64_t downloaded = 0;
    std::int64_t size = 0;
    std::map<std::string, std::int64_t> files;  // folders only: file → bytes so far
  };

  // Called with `mu_` held.
  void report(double speed) {
    // Items that have not reported yet count as 0 of 0, so the total grows as the run goes on: 300
    // of 300 and 50 of 200 give 350 of 500.
    std::int64_t downloaded = 0;
    std::int64_t size = 0;
    for (const Item& entry : items_) {
      downloaded += entry.downloaded;
      size += entry.size;
    }
    callback_(downloaded, size, speed);
  }

  // Guards items_ and is held while callback_ runs, so a slow callback holds up the other reports.
  std::mutex mu_;
  std::vector<Item> items_;
  const FileProgressCallback callback_;
};

}  // namespace

std::vector<std::string> ZipItemNames(const std::vector<std::string>& sources) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto url = storage::ParseUrl(sources[i]);
    // A source that does not parse or is not remote causes no error here; it only gets the
    // "item_<i>" name, counted from 0.
    std::string name = url && url->IsRemote() ? lastSegment(url->key) : "";
    // An item is gathered at its name inside the staging folder: "." or ".." would put it in
    // that folder itself or beside it, outside the archive.
    if (name.empty() || name == "." || name == "..")
      name = fmt::format("item_{}", i);
    if (taken.contains(name)) {
      // Decided by the source's text alone, before any download: a folder given without its "/" is
      // marked like a file here.
      const bool folder = sources[i].ends_with('/');
      std::string candidate;
      // Candidates are checked against every name given so far: after "a.txt" and "a (1).txt",
      // another "a (1).txt" becomes "a (1) (1).txt".
      for (int n = 1;; ++n) {
        candidate = utils::MarkedName(name, folder, fmt::format(" ({})", n));
        if (!taken.contains(candidate))
          break;
      }
      name = std::move(candidate);
    }
    // The set takes its copy first, because the next line moves the name away.
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

Downloader::Downloader(std::string endpoint, MakeOptimized makeOptimized)
    : endpoint_(std::move(endpoint)), makeOptimized_(std::move(makeOptimized)) {}

// Returns a reference into either the credentials or this object, so it must not outlive the
// credentials passed in.
const std::string& Downloader::endpointFor(const api::S3Credentials& credentials) const {
  // The credentials are the service's word on where the project's bucket is, as for uploads.
  return credentials.Endpoint.empty() ? endpoint_ : credentials.Endpoint;
}

base::Result<WasabiOptimizedDownloader*> Downloader::optimized(
    const api::S3Credentials& credentials) {
  // An empty region and an explicit "us-east-1" give the same key and so share one route.
  std::pair<std::string, std::string> where{
      endpointFor(credentials), credentials.Region.empty() ? "us-east-1" : credentials.Region};
  // Held while the downloader is being made, so two first calls cannot both make one; calls for
  // other routes wait meanwhile too.
  const std::lock_guard lock(mu_);
  if (const auto found = routes_.find(where); found != routes_.end())
    return found->second->optimized.get();
  // On the heap, so that the pool keeps its address when the route moves into the map; the
  // downloader is built over that pool.
  auto route = std::make_unique<Route>();
  auto made = makeOptimized_(route->pool, where.first, where.second, credentials.AccessKeyID,
                             credentials.SecretAccessKey, credentials.SessionToken);
  // Nothing is kept on failure, so that the next call there tries again.
  if (!made)
    return base::Fail(base::Wrap("failed to create optimized downloader", made.error()));
  route->optimized = std::move(*made);
  // Taken before the route is moved into the map, after which `route` is null.
  WasabiOptimizedDownloader* engine = route->optimized.get();
  routes_.emplace(std::move(where), std::move(route));
  return engine;
}

base::Status Downloader::DownloadWithCallback(const base::Context& ctx, std::string_view source,
                                              const std::string& destination,
                                              const api::S3Credentials& credentials,
                                              const FileProgressCallback& progress) {
  auto engine = optimized(credentials);
  if (!engine) {
    base::Log("{}; falling back to the transfer library", engine.error().message());
    return LibraryDownloadFile(ctx, source, destination, endpointFor(credentials), credentials,
                               progress);
  }
  auto url = ParseSource(source);
  if (!url)
    return base::Fail(url.error());
  base::Log("Using optimized Wasabi downloader for better performance");
  WasabiOptimizedDownloader::FileProgress reporter;
  if (progress) {
    // Holds `progress` by reference, which lasts because the caller's object outlives this call.
    // The speed is passed as 0.0, since the engine's reports carry none.
    reporter = [&progress](std::int64_t downloaded, std::int64_t total) {
      progress(downloaded, total, 0.0);
    };
  }
  return (*engine)->DownloadFile(ctx, url->bucket, url->key, destination, keysOf(credentials),
                                 reporter);
}

base::Status Downloader::DownloadFolderWithCallback(const base::Context& ctx,
                                                    std::string_view source,
                                                    const std::string& destination,
                                                    const api::S3Credentials& credentials,
                                                    const FolderProgressCallback& progress) {
  auto engine = optimized(credentials);
  if (!engine) {
    base::Log("{}; falling back to the transfer library", engine.error().message());
    // Needed on this road only, so a missing task manager does not stop optimized downloads.
    base::TaskManager* tasks = base::TaskManager::Shared();
    if (tasks == nullptr)
      return base::Fail("cannot download: the shared task manager has not been started");
    return LibraryDownloadFolder(ctx, source, destination, endpointFor(credentials), credentials,
                                 progress, *tasks);
  }
  auto url = ParseSource(source);
  if (!url)
    return base::Fail(url.error());
  base::Log("Using optimized Wasabi downloader for better folder download performance");
  WasabiOptimizedDownloader::FolderProgress reporter;
  if (progress) {
    reporter = [&progress](const std::string& key, std::int64_t downloaded, std::int64_t total) {
      progress(key, downloaded, total, 0.0);
    };
  }
  std::error_code ec;
  // Made before the listing, so the directory exists even when the folder turns out to hold
  // nothing.
  fs::create_directories(destination, ec);
  if (ec) {
    return base::Fail(base::Wrap("failed to create destination directory",
                                 base::SystemError("mkdir", destination, ec.value())));
  }
  return (*engine)->DownloadFolder(ctx, url->bucket, url->key, destination, keysOf(credentials),
                                   reporter);
}

base::Status Downloader::DownloadAsZipWithCallback(const base::Context& ctx,
                                                   const std::vector<std::string>& sources,
                                                   const std::string& zipPath,
                                                   const api::S3Credentials& credentials,
                                                   const FileProgressCallback& progress) {
  // Checked before anything is created on disk.
  if (auto present = RequireCredentials(&credentials); !present)
    return base::Fail(base::Wrap("failed to set credentials", present.error()));
  auto staging = StagingFolder::MakeBeside(zipPath);
  if (!staging)
    return base::Fail(staging.error());
  base::Log("Created temporary directory: {}", staging->path());
  if (progress)
    progress(0, 0, 0.0);

  ZipProgress sums(sources.size(), progress);
  const std::vector<std::string> names = ZipItemNames(sources);
  // The first item that fails ends the run: no archive is begun, and the staging folder goes with
  // what was gathered.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    const std::string itemPath = (fs::path(staging->path()) / names[i]).string();
    base::Status got;
    if (source.ends_with('/')) {
      got = DownloadFolderWithCallback(ctx, source, itemPath, credentials, sums.ForFolder(i));
    } else {
      got = DownloadWithCallback(ctx, source, itemPath, credentials, sums.ForFile(i));
      // No object of that name: it may name a folder given without its "/".
      if (!got && storage::ServiceErrorCode(got.error()) == "NoSuchKey") {
        // Keeps the item's path and progress entry, and replaces the first error. Failures with
        // other codes are returned without this second try.
        got =
            DownloadFolderWithCallback(ctx, source + "/", itemPath, credentials, sums.ForFolder(i));
      }
    }
    if (!got)
      return base::Fail(base::Wrap(fmt::format("failed to download {}", source), got.error()));
  }

  base::Log("Creating ZIP file: {}", zipPath);
  if (auto packed = CreateZipFromDirectory(ctx, staging->path(), zipPath); !packed)
    return packed;
  base::Log("ZIP file created successfully: {}", zipPath);
  return {};
}

}  // namespace s3
