#include "storage/url.h"

#include <fmt/format.h>

#include "base/text.h"

namespace storage {
namespace {

constexpr std::string_view kPrefix = "s3://";

}  // namespace

bool IsRemoteUrl(std::string_view text) {
  return text.starts_with(kPrefix);
}

base::Result<StorageUrl> ParseUrl(std::string_view text) {
  if (text.empty())
    return base::Fail("empty path");
  StorageUrl url;
  if (!IsRemoteUrl(text)) {
    url.path = std::string(text);
    return url;
  }
  const std::string_view rest = text.substr(kPrefix.size());
  const auto slash = rest.find('/');
  url.remote = true;
  url.bucket = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos)
    url.key = std::string(rest.substr(slash + 1));
  if (url.bucket.empty())
    return base::Fail(fmt::format("invalid S3 URL {}: no bucket name", base::Quote(text)));
  return url;
}

std::string StorageUrl::String() const {
  if (!remote)
    return path;
  std::string text = fmt::format("{}://{}", kStorageScheme, bucket);
  if (!key.empty())
    text += "/" + key;
  return text;
}

}  // namespace storage
