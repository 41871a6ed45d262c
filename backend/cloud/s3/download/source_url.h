#pragma once

#include <string_view>

#include "base/error.h"
#include "storage/url.h"

namespace s3 {

// A download's source, which must be a storage URL ("s3://bucket/key"). Errors: "invalid source
// URL: %w" for text that is no URL at all, "source %q is not an S3 URL" for a local path.
base::Result<storage::StorageUrl> ParseSource(std::string_view source);

}  // namespace s3
