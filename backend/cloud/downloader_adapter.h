#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/engines.h"
#include "cloud/s3/download/downloader.h"

namespace cloud {

// The storage layer's downloader behind the coordinator's Downloader interface. The session
// operations run through s3::ProgressDownloader over the same engine, which smooths the engine's
// reports and passes them to the call's own DownloadReports; the others call the engine as it is.
// Results come back unchanged.
//
// Threads: every operation may run on many threads at once (see s3::Downloader).
class S3Downloader final : public Downloader {
 public:
  // `endpoint`: the storage endpoint of the downloads whose credentials name none.
  explicit S3Downloader(std::string endpoint);

  base::Status DownloadWithProgress(const base::Context& ctx, std::string_view sessionID,
                                    std::string_view source, std::string_view destination,
                                    const api::S3Credentials& credentials,
                                    const DownloadReports& reports) override;
  base::Status DownloadFolderWithProgress(const base::Context& ctx, std::string_view sessionID,
                                          std::string_view source, std::string_view destination,
                                          const api::S3Credentials& credentials,
                                          std::int64_t totalSize,
                                          const DownloadReports& reports) override;
  base::Status DownloadAsZipWithProgress(const base::Context& ctx, std::string_view sessionID,
                                         const std::vector<std::string>& sources,
                                         std::string_view zipPath,
                                         const api::S3Credentials& credentials,
                                         const DownloadReports& reports) override;
  base::Status Download(const base::Context& ctx, std::string_view source,
                        std::string_view destination,
                        const api::S3Credentials& credentials) override;
  base::Status DownloadAsZip(const base::Context& ctx, const std::vector<std::string>& sources,
                             std::string_view destination,
                             const api::S3Credentials& credentials) override;
  base::Status DownloadFolder(const base::Context& ctx, std::string_view source,
                              std::string_view destination,
                              const api::S3Credentials& credentials) override;

 private:
  s3::Downloader engine_;
};

}  // namespace cloud
