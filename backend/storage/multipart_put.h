#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "storage/client.h"
#include "storage/positional_file.h"
#include "storage/retry.h"

namespace storage {

// The fewest bytes S3 takes in a part that is not the last, and the most parts of one upload.
inline constexpr std::uint64_t kMinPartSize = 5 * 1024 * 1024;
inline constexpr std::uint64_t kMaxParts = 10'000;

struct MultipartPutOptions {
  // Bytes per part. Zero takes kMinPartSize; a smaller size is refused. Raised for a body so
  // large that it would need more than kMaxParts parts.
  std::uint64_t part_size = 0;
  // Parts uploading at once; never more than the body has. Below 1 takes 5.
  int parts_in_flight = 0;
  // Retries of each request of the upload. None by default: the upload road retries whole files
  // itself and wants failures at once.
  RetryPolicy retry = {};
  // Called with the number of bytes of the body newly sent, as the transport reads them to send;
  // bytes sent again (a retried part, a resend over a new connection) are not counted twice, so
  // the calls add up to the body's size on success. Called from the transport's thread, several
  // parts after one another; must be quick and must not wait on the upload.
  std::function<void(std::uint64_t bytes)> on_sent = {};
  // Called once every byte of the body was read, before the object can be seen: for a body of
  // one part after it was read into memory and before any byte is sent, for a multipart upload
  // after every part went up and before it is completed. An error fails the put with that error:
  // nothing is sent, or the multipart upload is aborted. Either way no object made of a body that
  // changed while it was read is stored, and an object already at the key stays as it was (an
  // upload checks here that its file was not written to meanwhile).
  std::function<base::Status()> before_complete = {};
};

// Stores `size` bytes of `body` (read with positional reads, several parts at once) as the object
// `key`, with the content type "application/octet-stream" and no other metadata. Returns the
// object's ETag as the service's answer gives it (radosgw leaves a multipart completion's empty;
// HeadObject has it).
//
// A body of at most one part is read into memory whole (at most one part size of memory) and goes
// up as a single PutObject from there; a body that yields fewer than `size` bytes fails ("the
// body ended after <n> of <size> bytes") with nothing sent. A larger one is a multipart upload:
// create, the parts (numbered from 1, in parallel on threads of the call: the calling thread and
// up to parts_in_flight − 1 more, all ended when the call returns), complete. Its body is read
// while it is sent, a piece at a time, so no part is held in memory whole.
//
// Whenever a multipart upload fails or is cancelled after it was created, it is aborted, with a
// Context of its own that lives a few seconds (the caller's may be cancelled), so that no parts
// are left behind; an abort that fails is logged.
//
// Errors: the failure of a part reads "part <n> of <count>: <error>", and that of creating or
// completing the upload "create multipart upload: <error>" / "complete multipart upload:
// <error>", with the request's error unchanged inside (a storage service error keeps its code).
// A single PutObject's error comes back as it is. Cancelling `ctx` ends every request within
// milliseconds; the error then has the Context's kind.
base::Result<std::string> MultipartPut(const base::Context& ctx, const Client& client,
                                       std::string_view bucket, std::string_view key,
                                       PositionalReader& body, std::uint64_t size,
                                       const MultipartPutOptions& options = {});

}  // namespace storage
