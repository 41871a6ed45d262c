#include "storage/multipart_put.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "storage/part_workers.h"

namespace storage {
namespace {

constexpr std::string_view kContentType = "application/octet-stream";
// Long enough for one DELETE to a server that answers; short enough that a failed upload does not
// hang on a server that does not.
constexpr std::chrono::seconds kAbortTimeout{10};

// A stretch of the body as a request body. Reads made on the thread that sends the request are the
// request signer hashing the body; the transport reads on its own thread while it sends, and only
// those reads count as sent. `sent` is how far into the stretch sending has come, kept across
// attempts so that nothing is counted twice.
Body stretchOf(PositionalReader& body, std::uint64_t first, std::uint64_t length,
               std::uint64_t& sent, const MultipartPutOptions& options) {
  return Body{length,
              [&body, first, length, &sent, &options, requester = std::this_thread::get_id()](
                  std::uint64_t offset, std::span<char> into) {
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), length - offset));
                auto got = body.ReadAt(first + offset, into.first(want));
                if (got && options.on_sent && std::this_thread::get_id() != requester &&
                    offset + *got > sent) {
                  options.on_sent(offset + *got - sent);
                  sent = offset + *got;
                }
                return got;
              }};
}

// Bytes already in memory, read by position.
class InMemory final : public PositionalReader {
 public:
  explicit InMemory(std::string_view bytes) : bytes_(bytes) {}
  base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into) override {
    if (offset >= bytes_.size())
      return 0;
    return bytes_.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
  }

 private:
  const std::string_view bytes_;
};

// A created upload: its parts, completion, and the abort of one that failed.
class Upload {
 public:
  Upload(const Client& client, std::string_view bucket, std::string_view key,
         PositionalReader& body, const MultipartPutOptions& options)
      : client_(client), bucket_(bucket), key_(key), body_(body), options_(options) {}

  base::Result<std::string> run(const base::Context& ctx, std::uint64_t size,
                                std::uint64_t part_size);

 private:
  void abort(std::string_view upload_id) const;

  const Client& client_;
  const std::string_view bucket_;
  const std::string_view key_;
  PositionalReader& body_;
  const MultipartPutOptions& options_;
};

void Upload::abort(std::string_view upload_id) const {
  const base::Context ctx = base::Context::WithTimeout(base::Context(), kAbortTimeout);
  auto aborted = RunWithRetries(ctx, options_.retry, [&] {
    return client_.AbortMultipartUpload(ctx, bucket_, key_, upload_id);
  });
  if (!aborted) {
    base::Log("Failed to abort multipart upload {} of s3://{}/{}: {}", upload_id, bucket_, key_,
              aborted.error().message());
  }
}

base::Result<std::string> Upload::run(const base::Context& ctx, std::uint64_t size,
                                      std::uint64_t part_size) {
  std::string upload_id;
  auto created = RunWithRetries(ctx, options_.retry, [&]() -> base::Status {
    auto id = client_.CreateMultipartUpload(ctx, bucket_, key_, kContentType);
    if (!id)
      return base::Fail(id.error());
    upload_id = std::move(*id);
    return {};
  });
  if (!created)
    return base::Fail(base::Wrap("create multipart upload", created.error()));

  const std::uint64_t count = (size + part_size - 1) / part_size;
  std::vector<CompletedPart> parts(static_cast<std::size_t>(count));
  std::vector<std::uint64_t> sent(parts.size(), 0);
  const int in_flight =
      options_.parts_in_flight > 0 ? options_.parts_in_flight : kDefaultPartsInFlight;
  auto failure =
      RunParts(ctx, parts.size(), in_flight,
               [&](const base::Context& run, int, std::size_t index) -> base::Status {
                 const std::uint64_t first = index * part_size;
                 const Body part = stretchOf(body_, first, std::min(part_size, size - first),
                                             sent[index], options_);
                 const int number = static_cast<int>(index) + 1;
                 return RunWithRetries(run, options_.retry, [&]() -> base::Status {
                   auto etag = client_.UploadPart(run, bucket_, key_, upload_id, number, part);
                   if (!etag)
                     return base::Fail(etag.error());
                   parts[index] = CompletedPart{number, std::move(*etag)};
                   return {};
                 });
               });
  if (failure) {
    abort(upload_id);
    return base::Fail(
        base::Wrap(fmt::format("part {} of {}", failure->index + 1, count), failure->error));
  }
  if (options_.before_complete) {
    if (auto checked = options_.before_complete(); !checked) {
      abort(upload_id);
      return base::Fail(checked.error());
    }
  }

  std::string etag;
  auto completed = RunWithRetries(ctx, options_.retry, [&]() -> base::Status {
    auto done = client_.CompleteMultipartUpload(ctx, bucket_, key_, upload_id, parts);
    if (!done)
      return base::Fail(done.error());
    etag = std::move(*done);
    return {};
  });
  if (!completed) {
    abort(upload_id);
    return base::Fail(base::Wrap("complete multipart upload", completed.error()));
  }
  return etag;
}

}  // namespace

base::Result<std::string> MultipartPut(const base::Context& ctx, const Client& client,
                                       std::string_view bucket, std::string_view key,
                                       PositionalReader& body, std::uint64_t size,
                                       const MultipartPutOptions& options) {
  std::uint64_t part_size = options.part_size > 0 ? options.part_size : kMinPartSize;
  if (part_size < kMinPartSize)
    return base::Fail(fmt::format("part size must be at least {} bytes", kMinPartSize));
  part_size = std::max(part_size, (size + kMaxParts - 1) / kMaxParts);

  if (size > part_size)
    return Upload(client, bucket, key, body, options).run(ctx, size, part_size);

  // A single PutObject stores the object as it arrives, with no step left before it is seen, so
  // its body is read whole first and the check judges those bytes before any is sent: a body
  // that fails it leaves the object at the key as it was.
  std::string bytes(size, '\0');
  std::size_t read = 0;
  while (read < bytes.size()) {  // a positional read may give fewer bytes than asked
    auto got = body.ReadAt(read, std::span<char>(bytes).subspan(read));
    if (!got)
      return base::Fail(got.error());
    if (*got == 0)
      break;
    read += *got;
  }
  if (options.before_complete) {
    if (auto checked = options.before_complete(); !checked)
      return base::Fail(checked.error());
  }
  if (read != size)
    return base::Fail(fmt::format("the body ended after {} of {} bytes", read, size));
  InMemory whole_body(bytes);
  std::uint64_t sent = 0;
  const Body whole = stretchOf(whole_body, 0, size, sent, options);
  std::string etag;
  auto put = RunWithRetries(ctx, options.retry, [&]() -> base::Status {
    auto stored = client.PutObject(ctx, bucket, key, whole, kContentType);
    if (!stored)
      return base::Fail(stored.error());
    etag = std::move(*stored);
    return {};
  });
  if (!put)
    return base::Fail(put.error());
  return etag;
}

}  // namespace storage
