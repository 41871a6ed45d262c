#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/download/downloader_wasabi_optimized.h"
#include "cloud/s3/download/progress_writer.h"
#include "cloud/s3/shared/client_pool.h"

namespace s3 {

// Brings storage objects to the local disk in three shapes: one object into one file, every object
// under a folder prefix into a folder tree, and several items (files or folders) packed into one
// ZIP archive. Sources are storage URLs ("s3://bucket/key"); a destination is used as given (making
// it unique is the caller's work), and its folders are made as needed.
//
// Files and folders go by an optimized downloader over a client pool of the call's storage
// endpoint and region, both made by the first call that goes there and kept: a project on another
// server or in another region never borrows a client made for a different one. Every call signs
// with its own credentials. While the optimized downloader cannot be made, each call takes the
// plain road (library_download.h) instead, its folders' files running on the shared task manager.
//
// Ownership: the Downloader owns its pools and optimized downloaders; they end with it.
// Threads: every operation may run on many threads at once; each endpoint and region's optimized
// downloader is made once. Progress callbacks run on the roads' report threads and on the threads
// that ran the files, never on the transport's event-loop thread. Cancellation: cancelling `ctx`
// stops every request and part, and the operation returns the Context's error wrapped as the step
// that was running.
class Downloader {
 public:
  using MakeOptimized = std::function<base::Result<std::unique_ptr<WasabiOptimizedDownloader>>(
      S3ClientPool& pool, std::string_view endpoint, std::string_view region,
      std::string_view accessKeyID, std::string_view secretAccessKey,
      std::string_view sessionToken)>;

  // `endpoint`: the storage endpoint when the credentials name none. `makeOptimized` makes an
  // optimized downloader over the pool it is given, for one endpoint and region.
  explicit Downloader(std::string endpoint = {},
                      MakeOptimized makeOptimized = &WasabiOptimizedDownloader::New);

  // One object into a new file at `destination` (never replacing one). The callback hears
  // (downloaded, total, 0.0) at most every 100 ms.
  base::Status DownloadWithCallback(const base::Context& ctx, std::string_view source,
                                    const std::string& destination,
                                    const api::S3Credentials& credentials,
                                    const FileProgressCallback& progress = {});

  // Every object under the folder `source` into `destination`. The callback hears (key,
  // downloaded, total, 0.0) for each file, from many threads at once.
  base::Status DownloadFolderWithCallback(const base::Context& ctx, std::string_view source,
                                          const std::string& destination,
                                          const api::S3Credentials& credentials,
                                          const FolderProgressCallback& progress = {});

  // The items `sources` (a source ending in "/" is a folder; another one that turns out to be no
  // object is tried as a folder) packed into a new ZIP file at `zipPath`, each under its last name
  // (a later item of the same name takes the next free one: "a (1).txt", "photos (1)"). The items
  // are first gathered in a folder beside the archive, which is removed on every way out. The
  // callback hears the sums over all items, one report at a time.
  base::Status DownloadAsZipWithCallback(const base::Context& ctx,
                                         const std::vector<std::string>& sources,
                                         const std::string& zipPath,
                                         const api::S3Credentials& credentials,
                                         const FileProgressCallback& progress = {});

 private:
  // One endpoint and region's pool and the optimized downloader over it.
  struct Route {
    S3ClientPool pool;
    // Declared after the pool, so that its workers end before the pool goes.
    std::unique_ptr<WasabiOptimizedDownloader> optimized;
  };

  // The optimized downloader of these credentials' endpoint and region, made on the first call
  // that goes there.
  base::Result<WasabiOptimizedDownloader*> optimized(const api::S3Credentials& credentials);
  // Where a call's requests go: its credentials' endpoint, else the constructor's.
  const std::string& endpointFor(const api::S3Credentials& credentials) const;

  const std::string endpoint_;
  const MakeOptimized makeOptimized_;
  std::mutex mu_;
  // By (endpoint, region); a route is only added once its downloader is made, and never removed,
  // so the downloaders handed out stay valid. Guarded by mu_.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Route>> routes_;
};

// The names of a ZIP's items, in order: each source's last key segment ("item_<i>" when it has
// none, or when it is "." or ".."), a later item of a name already taken getting the next free
// "<stem> (<n>)<ext>" (a folder keeps its whole name as the stem). Every name is one plain path
// component, so that each item is gathered inside the staging folder.
std::vector<std::string> ZipItemNames(const std::vector<std::string>& sources);

}  // namespace s3
