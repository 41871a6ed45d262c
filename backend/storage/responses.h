#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "net/http_client.h"
#include "storage/objects.h"

namespace storage {

// Reading the answers of the storage service, and writing the one XML body it is sent. Pure
// functions, safe from any thread. A malformed answer gives an error whose text is the reason
// alone; the client says which request it was.

// A ListObjectsV2 answer (<ListBucketResult>). When the answer says
// <EncodingType>url</EncodingType> the keys and prefixes are decoded ('+' is a space, %XX a byte).
base::Result<ListObjectsPage> ParseListObjectsV2(std::string_view xml);

// The UploadId of an InitiateMultipartUpload answer.
base::Result<std::string> ParseInitiateMultipartUpload(std::string_view xml);

// The object's ETag from a CompleteMultipartUpload answer; empty when the answer leaves it empty,
// as radosgw 16 does. The service may report a failure in a 200 answer whose body is an <Error>:
// that gives the service error (storage/errors.h).
base::Result<std::string> ParseCompleteMultipartUpload(const net::HttpResponse& response);

// <CompleteMultipartUpload> with one <Part> (PartNumber, ETag) per part, in the order given.
std::string CompleteMultipartUploadBody(const std::vector<CompletedPart>& parts);

// An HTTP date in its preferred form (RFC 9110 IMF-fixdate): "Wed, 12 Oct 2009 17:50:00 GMT".
std::optional<base::Time> ParseHttpDate(std::string_view text);

// "bytes 100-199/1000" of a 206 answer.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};
std::optional<ContentRange> ParseContentRange(std::string_view text);

}  // namespace storage
