#include "cloud/uploader_adapter.h"

#include <utility>

namespace cloud {

S3Uploader::S3Uploader(std::string endpoint, const s3::PathManager* pathManager,
                       base::TaskManager& tasks)
    : uploader_(std::move(endpoint), pathManager, tasks) {}

base::Status S3Uploader::Upload(const base::Context& ctx, std::string_view source,
                                std::string_view destination, const api::S3Credentials& credentials,
                                const UploadReports& reports) {
  // The callbacks copy the reports: the engine may still call them after this call returned.
  s3::UploadCallbacks callbacks;
  if (reports.progress) {
    callbacks.Progress = [progress = reports.progress](std::int64_t transferred, std::int64_t,
                                                       const std::string& file,
                                                       double) { progress(transferred, file); };
  }
  if (reports.storageComplete) {
    callbacks.Completion = [done = reports.storageComplete](const std::string&, const std::string&,
                                                            bool success, const base::Status&) {
      if (success)
        done();
    };
  }
  return uploader_.Upload(ctx, source, destination, credentials, callbacks);
}

}  // namespace cloud
