/*
 * Forwards each upload call to the storage engine built in the constructor; the wrapper holds
 * nothing besides that engine, so concurrent calls behave as the engine makes them.
 */
#include "cloud/uploader_adapter.h"

#include <utility>

namespace cloud {

S3Uploader::S3Uploader(std::string endpoint, const s3::PathManager* pathManager,
                       base::TaskManager& tasks)
    : uploader_(std::move(endpoint), pathManager, tasks) {}

base::Status S3Uploader::Upload(const base::Context& ctx, std::string_view source,
                                std::string_view destination, const api::S3Credentials& credentials,
                                const UploadReports& reports) {
  return uploader_.Upload(ctx, source, destination, credentials, reports);
}

}  // namespace cloud
