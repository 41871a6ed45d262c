/*
 * Parses a download's source and accepts only remote URLs, so callers need not check for local
 * paths themselves.
 */
#include "cloud/s3/download/source_url.h"

#include <fmt/format.h>

namespace s3 {

base::Result<storage::StorageUrl> ParseSource(std::string_view source) {
  auto url = storage::ParseUrl(source);
  if (!url)
    return base::Fail(base::Wrap("invalid source URL", url.error()));
  if (!url->IsRemote())
    return base::Fail(fmt::format("source {:?} is not an S3 URL", source));
  return url;
}

}  // namespace s3
