#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud/engines.h"
#include "cloud/s3/download/downloader.h"

namespace cloud {

// The storage layer's downloader behind the coordinator's Downloader interface, with no progress
// reports; the coordinator's sessions reach the same engine through engine() to report theirs.
//
// Threads: every operation may run on many threads at once (see s3::Downloader).
class S3Downloader final : public Downloader {
 public:
  // `endpoint`: the storage endpoint of the downloads whose credentials name none.
  explicit S3Downloader(std::string endpoint);

  base::Status Download(const base::Context& ctx, std::string_view source,
                        std::string_view destination,
                        const api::S3Credentials& credentials) override;
  base::Status DownloadAsZip(const base::Context& ctx, const std::vector<std::string>& sources,
                             std::string_view destination,
                             const api::S3Credentials& credentials) override;
  base::Status DownloadFolder(const base::Context& ctx, std::string_view source,
                              std::string_view destination,
                              const api::S3Credentials& credentials) override;

  s3::Downloader& engine() { return engine_; }

 private:
  s3::Downloader engine_;
};

}  // namespace cloud
