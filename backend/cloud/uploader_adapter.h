#pragma once

#include <string>
#include <string_view>

#include "base/task_manager.h"
#include "cloud/engines.h"
#include "cloud/s3/upload/path_manager.h"
#include "cloud/s3/upload/uploader.h"

namespace cloud {

// The storage layer's upload engine behind the coordinator's Uploader interface. Each Upload
// passes its reports to the engine as they are (they are the engine's own callbacks), and the
// results come back unchanged.
//
// Threads: Upload may be called from several threads at once (see s3::Uploader).
//
// Ownership: `pathManager` must outlive the wrapper, and so must `tasks`. The engine's file tasks
// may still run on `tasks` for a moment after a cancelled Upload returned, with the engine and the
// reports in use; destroying the engine waits for them.
class S3Uploader final : public Uploader {
 public:
  S3Uploader(std::string endpoint, const s3::PathManager* pathManager, base::TaskManager& tasks);
  S3Uploader(const S3Uploader&) = delete;
  S3Uploader& operator=(const S3Uploader&) = delete;

  base::Status Upload(const base::Context& ctx, std::string_view source,
                      std::string_view destination, const api::S3Credentials& credentials,
                      const UploadReports& reports) override;

 private:
  s3::Uploader uploader_;
};

}  // namespace cloud
