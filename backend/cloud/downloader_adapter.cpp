#include "cloud/downloader_adapter.h"

#include <utility>

namespace cloud {

S3Downloader::S3Downloader(std::string endpoint) : engine_(std::move(endpoint)) {}

base::Status S3Downloader::Download(const base::Context& ctx, std::string_view source,
                                    std::string_view destination,
                                    const api::S3Credentials& credentials) {
  return engine_.DownloadWithCallback(ctx, source, std::string(destination), credentials);
}

base::Status S3Downloader::DownloadAsZip(const base::Context& ctx,
                                         const std::vector<std::string>& sources,
                                         std::string_view destination,
                                         const api::S3Credentials& credentials) {
  return engine_.DownloadAsZipWithCallback(ctx, sources, std::string(destination), credentials);
}

base::Status S3Downloader::DownloadFolder(const base::Context& ctx, std::string_view source,
                                          std::string_view destination,
                                          const api::S3Credentials& credentials) {
  return engine_.DownloadFolderWithCallback(ctx, source, std::string(destination), credentials);
}

}  // namespace cloud
