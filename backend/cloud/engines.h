#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cloud/s3/upload/upload_callbacks.h"

namespace cloud {

// The coordinator's view of the transfer engines: it holds each one through these interfaces, so
// that the engines of the storage layer can be replaced by test doubles. Every operation may be
// called from any thread; each call uses only the credentials it is given.

// Listing options and results, field for field those of the storage-side lister.
struct ListOptions {
  std::string Prefix = {};
  int MaxKeys = 0;
  std::string StartAfter = {};
  bool Recursive = false;
};

struct ObjectInfo {
  std::string Key = {};  // relative to the listed prefix
  std::string Name = {};
  std::int64_t Size = 0;
  base::Time LastModified = {};
  bool IsDirectory = false;
};

struct ListResult {
  std::vector<ObjectInfo> Objects;
  std::vector<std::string> CommonPrefixes;
  std::string NextToken;
  bool IsTruncated = false;
};

// What one upload tells its caller while it runs: the upload engine's own callbacks, so that the
// engine takes them as they are. Each Upload call has its own, so overlapping uploads never report
// under each other's names. Either may be empty. Both may be called from the engine's threads, the
// progress also for a short while after a cancelled Upload returned (its file tasks still winding
// down), so they must hold what they use and stay callable until the engine is destroyed.
// `progress` hears the bytes read so far (an absolute count) and the file they belong to;
// `storageComplete` that every byte is in storage, before Upload returns and only when it
// succeeded.
using UploadReports = s3::UploadCallbacks;

// Moves a local file or folder to a storage URL ("s3://bucket/key/"). Cancelling `ctx` ends the
// upload promptly with an error.
class Uploader {
 public:
  virtual ~Uploader() = default;
  virtual base::Status Upload(const base::Context& ctx, std::string_view source,
                              std::string_view destination, const api::S3Credentials& credentials,
                              const UploadReports& reports) = 0;
};

// What one download session's operation tells its caller while it runs: a label (the file's name,
// "Downloading <file>", "Creating ZIP archive", ...), the bytes so far and in all, the smoothed
// speed in bytes a second and the seconds left (0 when unknown). Each call has its own, so
// overlapping sessions never report under each other's names. May be empty. Called from the
// engine's workers, for a folder from several at once, so it must hold what it uses.
struct DownloadReports {
  std::function<void(const std::string& label, std::int64_t downloaded, std::int64_t total,
                     double speedBps, double secondsLeft)>
      progress;
};

// Moves objects from storage to local paths: one object, several as one ZIP archive, or a
// folder's whole subtree.
//
// The *WithProgress operations are a download session's: they report as they go, and a file or
// archive lands under a name that overwrites nothing ("report (1).pdf" when "report.pdf" is taken),
// by way of a hidden file named after `sessionID` that is gone after success and failure. The
// others report nothing and place files as the engine does.
class Downloader {
 public:
  virtual ~Downloader() = default;
  virtual base::Status DownloadWithProgress(const base::Context& ctx, std::string_view sessionID,
                                            std::string_view source, std::string_view destination,
                                            const api::S3Credentials& credentials,
                                            const DownloadReports& reports) = 0;
  // `totalSize` ≤ 0: unknown, summed from the files as they report.
  virtual base::Status DownloadFolderWithProgress(
      const base::Context& ctx, std::string_view sessionID, std::string_view source,
      std::string_view destination, const api::S3Credentials& credentials, std::int64_t totalSize,
      const DownloadReports& reports) = 0;
  virtual base::Status DownloadAsZipWithProgress(const base::Context& ctx,
                                                 std::string_view sessionID,
                                                 const std::vector<std::string>& sources,
                                                 std::string_view zipPath,
                                                 const api::S3Credentials& credentials,
                                                 const DownloadReports& reports) = 0;

  virtual base::Status Download(const base::Context& ctx, std::string_view source,
                                std::string_view destination,
                                const api::S3Credentials& credentials) = 0;
  virtual base::Status DownloadAsZip(const base::Context& ctx,
                                     const std::vector<std::string>& sources,
                                     std::string_view destination,
                                     const api::S3Credentials& credentials) = 0;
  virtual base::Status DownloadFolder(const base::Context& ctx, std::string_view source,
                                      std::string_view destination,
                                      const api::S3Credentials& credentials) = 0;
};

// Lists the objects under a prefix of a bucket. `credentials` may be null (the lister refuses).
class Lister {
 public:
  virtual ~Lister() = default;
  virtual base::Result<ListResult> List(const base::Context& ctx, std::string_view bucket,
                                        const ListOptions& options,
                                        const api::S3Credentials* credentials) const = 0;
};

}  // namespace cloud
