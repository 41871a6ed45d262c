#pragma once

#include <string>
#include <vector>

#include "api/files.h"
#include "base/record.h"

namespace app {

// One page of a storage listing as the page receives it.
struct S3FileListResponse {
  std::vector<api::FileInfo> Files;
  std::string NextToken;
  bool IsTruncated = false;
};

}  // namespace app

template <>
struct base::Record<app::S3FileListResponse> {
  using T = app::S3FileListResponse;
  static constexpr std::string_view kName = "S3FileListResponse";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Files", "files", &T::Files),
                      base::Field("NextToken", "nextToken", &T::NextToken),
                      base::Field("IsTruncated", "isTruncated", &T::IsTruncated));
};
