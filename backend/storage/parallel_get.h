#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "storage/client.h"
#include "storage/positional_file.h"
#include "storage/retry.h"

namespace storage {

struct ParallelGetOptions {
  // Bytes per ranged GET. Zero takes 5 MiB.
  std::uint64_t part_size = 0;
  // Parts downloading at once; never more than the object has. Below 1 takes 5.
  int parts_in_flight = 0;
  // Each part's bytes gather in a buffer of this size (or the part's, when smaller) and reach the
  // writer one full buffer at a time, and the object is never held in memory: at most
  // parts_in_flight buffers exist. Zero takes 64 KiB: a buffer that still sits in the CPU's cache
  // when the kernel copies it into the file costs a fraction of the system time of 1 MiB ones.
  std::size_t write_buffer_size = 0;
  // The object's size when the caller knows it (from HeadObject): every part starts at once.
  // Without it the first part is fetched alone, and its answer tells the size.
  std::optional<std::uint64_t> object_size = {};
  // Retries of a failed part; the retried part resumes after the bytes it already has.
  RetryPolicy retry = {};
  // Called after each write of a buffer with its place in the object, once the bytes are with the
  // writer. Calls come from the transport's thread and from the part workers, several at once; a
  // call must be quick and must not wait on the transfer. A write that fails is not reported.
  std::function<void(std::uint64_t offset, std::uint64_t length)> on_written = {};
};

// Downloads an object as ranged GETs of `part_size` bytes, several at once, each part written at
// its own offset through `writer`, which must take writes at any offset in any order (a
// PositionalFile, or a progress writer around one). Nothing is written beyond the object's size;
// the writer's file is not cut or sized here. Returns the object's size.
//
// Parts run on threads of the call (storage/part_workers.h): the calling thread and up to
// parts_in_flight − 1 more, all ended when the call returns. The bytes themselves are copied into
// the part's buffer, and the full buffers written, on the transport's thread as they arrive.
//
// Consistency: every byte written comes from one version of the object, the one of the first
// answer. Every request sent once its ETag is known carries it in If-Match, and every answer's
// size and ETag are checked as soon as its head is in, before a byte of it is written. An object
// replaced meanwhile fails the download, not retried, with "object changed during download: ..."
// (for a 412 refusal of If-Match, with the service error inside).
//
// Errors: the first failed part ends the download and stops the others. Its error reads
// "part <n> of <count>: <error>", the request's error unchanged inside (a storage service error
// keeps its code, so `FindServiceError` finds it); a failure of the first request of a call
// without object_size, before the count is known, comes back as it is. An empty object answers a
// ranged GET with "InvalidRange", which is taken as the empty download it is. Failures of the
// writer are never retried.
//
// Cancellation: cancelling `ctx` ends every part within milliseconds, cuts back-off waits short,
// and returns the Context's error (kind kCanceled or kDeadlineExceeded) wrapped as above.
base::Result<std::uint64_t> ParallelGet(const base::Context& ctx, const Client& client,
                                        std::string_view bucket, std::string_view key,
                                        PositionalWriter& writer,
                                        const ParallelGetOptions& options = {});

}  // namespace storage
