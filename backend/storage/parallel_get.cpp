#include "storage/parallel_get.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "storage/errors.h"
#include "storage/part_workers.h"

namespace storage {
namespace {

constexpr std::uint64_t kDefaultPartSize = 5 * 1024 * 1024;
constexpr std::size_t kDefaultWriteBufferSize = 64 * 1024;

constexpr std::string_view kObjectChanged = "object changed during download";

// One download: what every part shares.
class Download {
 public:
  Download(const Client& client, std::string_view bucket, std::string_view key,
           PositionalWriter& writer, const ParallelGetOptions& options)
      : client_(client),
        bucket_(bucket),
        key_(key),
        writer_(writer),
        options_(options),
        part_size_(options.part_size > 0 ? options.part_size : kDefaultPartSize) {}

  std::uint64_t partSize() const { return part_size_; }

  // Fetches bytes [first, end) through `buffer`, retrying as the policy says. With `size`
  // unknown, the answer's size is taken as the object's. Fails for good on a writer failure or an
  // answer from another version of the object.
  base::Status fetch(const base::Context& ctx, std::string& buffer, std::uint64_t first,
                     std::uint64_t end);

  void setSize(std::uint64_t size) { size_ = size; }
  std::uint64_t size() const { return *size_; }

 private:
  // The bytes of one part on their way to the writer.
  struct Part {
    std::string& buffer;
    std::uint64_t buffer_start;  // where buffer[0] belongs in the object
    std::size_t filled = 0;
    bool writer_failed = false;
  };

  base::Status attempt(const base::Context& ctx, Part& part, std::uint64_t end, bool& wrong_object);
  base::Status take(Part& part, std::string_view bytes);
  base::Status flush(Part& part);
  // Fails when the answer whose head is `head` comes from another version of the object than the
  // answers before it. The first answer's ETag becomes the one every later answer must have.
  base::Status sameObject(const GetObjectResult& head);
  std::string knownEtag();

  const Client& client_;
  const std::string_view bucket_;
  const std::string_view key_;
  PositionalWriter& writer_;
  const ParallelGetOptions& options_;
  const std::uint64_t part_size_;
  // Set before parts run in parallel (by the caller, or by the first part's answer).
  std::optional<std::uint64_t> size_;

  std::mutex etag_mu_;
  std::optional<std::string> etag_;  // of the first answer; guarded by etag_mu_
};

base::Status Download::flush(Part& part) {
  if (part.filled == 0)
    return {};
  if (auto written =
          writer_.WriteAt(part.buffer_start, std::string_view(part.buffer.data(), part.filled));
      !written) {
    part.writer_failed = true;
    return written;
  }
  if (options_.on_written)
    options_.on_written(part.buffer_start, part.filled);
  part.buffer_start += part.filled;
  part.filled = 0;
  return {};
}

base::Status Download::take(Part& part, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(part.buffer.size() - part.filled, bytes.size());
    std::copy_n(bytes.data(), n, part.buffer.data() + part.filled);
    part.filled += n;
    bytes.remove_prefix(n);
    if (part.filled == part.buffer.size()) {
      if (auto flushed = flush(part); !flushed)
        return flushed;
    }
  }
  return {};
}

base::Status Download::sameObject(const GetObjectResult& head) {
  if (!size_)
    size_ = head.object_size;  // the first part, fetched alone
  if (head.object_size != *size_) {
    return base::Fail(
        fmt::format("{}: its size is {}, not {}", kObjectChanged, head.object_size, *size_));
  }
  std::lock_guard lock(etag_mu_);
  if (!etag_)
    etag_ = head.etag;
  else if (head.etag != *etag_)
    return base::Fail(fmt::format("{}: its ETag is {}, not {}", kObjectChanged, head.etag, *etag_));
  return {};
}

std::string Download::knownEtag() {
  std::lock_guard lock(etag_mu_);
  return etag_.value_or("");
}

base::Status Download::attempt(const base::Context& ctx, Part& part, std::uint64_t end,
                               bool& wrong_object) {
  // A retry resumes after the bytes that the failed attempt delivered. Every one of them came
  // from an answer that passed sameObject before it was written, so a part that is complete
  // already needs no request.
  const std::uint64_t from = part.buffer_start + part.filled;
  if (size_ && from >= std::min(end, *size_))
    return {};
  // The checks run on the answer's head, before its first byte reaches the writer; If-Match has
  // the service refuse another version outright.
  std::optional<base::Error> changed;
  const GetObjectChecks checks{.if_match = knownEtag(),
                               .on_head = [&](const GetObjectResult& head) -> base::Status {
                                 auto same = sameObject(head);
                                 if (!same)
                                   changed = same.error();
                                 return same;
                               }};
  auto got = client_.GetObject(
      ctx, bucket_, key_, ByteRange{from, end - from},
      [&](std::uint64_t, std::string_view bytes) { return take(part, bytes); }, checks);
  // What arrived is good even when the answer broke off: keep it for the retry.
  if (auto flushed = flush(part); !flushed)
    return flushed;
  if (changed) {
    wrong_object = true;
    return base::Fail(std::move(*changed));
  }
  if (!got) {
    if (got.error().http_status() == 412) {
      wrong_object = true;
      return base::Fail(base::Wrap(kObjectChanged, got.error()));
    }
    return base::Fail(got.error());
  }
  const std::uint64_t reached = part.buffer_start;
  if (reached != std::min(end, *size_)) {
    wrong_object = true;
    return base::Fail(
        fmt::format("the answer for bytes {}-{} ended at byte {}", from, end - 1, reached));
  }
  return {};
}

base::Status Download::fetch(const base::Context& ctx, std::string& buffer, std::uint64_t first,
                             std::uint64_t end) {
  if (buffer.empty()) {
    const std::uint64_t wanted = size_ ? std::min(part_size_, *size_) : part_size_;
    const std::size_t buffer_size =
        options_.write_buffer_size > 0 ? options_.write_buffer_size : kDefaultWriteBufferSize;
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, wanted)));
  }
  Part part{buffer, first};
  bool wrong_object = false;
  return RunWithRetries(
      ctx, options_.retry, [&] { return attempt(ctx, part, end, wrong_object); },
      [&](const base::Error& err) {
        return !part.writer_failed && !wrong_object && IsRetryable(err);
      });
}

std::uint64_t partCount(std::uint64_t size, std::uint64_t part_size) {
  return (size + part_size - 1) / part_size;
}

}  // namespace

base::Result<std::uint64_t> ParallelGet(const base::Context& ctx, const Client& client,
                                        std::string_view bucket, std::string_view key,
                                        PositionalWriter& writer,
                                        const ParallelGetOptions& options) {
  Download download(client, bucket, key, writer, options);
  const std::uint64_t part_size = download.partSize();
  const int in_flight =
      options.parts_in_flight > 0 ? options.parts_in_flight : kDefaultPartsInFlight;
  std::vector<std::string> buffers(static_cast<std::size_t>(in_flight));

  // Without a size, the first part asks for it.
  std::uint64_t first_part = 0;
  if (options.object_size) {
    download.setSize(*options.object_size);
  } else {
    if (auto probed = download.fetch(ctx, buffers[0], 0, part_size); !probed) {
      // An empty object has no byte 0 to ask for; anything else that refuses it is an error.
      if (ServiceErrorCode(probed.error()) != "InvalidRange")
        return base::Fail(probed.error());
      auto head = client.HeadObject(ctx, bucket, key);
      if (!head || head->size != 0)
        return base::Fail(probed.error());
      return 0;
    }
    first_part = 1;
  }

  const std::uint64_t size = download.size();
  const std::uint64_t parts = partCount(size, part_size);
  if (first_part >= parts)
    return size;
  auto failure = RunParts(ctx, static_cast<std::size_t>(parts - first_part), in_flight,
                          [&](const base::Context& run, int worker, std::size_t index) {
                            const std::uint64_t part = first_part + index;
                            const std::uint64_t first = part * part_size;
                            return download.fetch(run, buffers[static_cast<std::size_t>(worker)],
                                                  first, std::min(first + part_size, size));
                          });
  if (failure) {
    return base::Fail(base::Wrap(
        fmt::format("part {} of {}", first_part + failure->index + 1, parts), failure->error));
  }
  return size;
}

}  // namespace storage
