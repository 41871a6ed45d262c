/*
 * Carries out S3 operations over HTTP: it builds each request, signs it, sends it through the
 * configured transport and turns the answer into a result. Each operation fills a Call and hands
 * it to Client::Impl::send, which resolves the address, settles the payload hash, signs, and turns
 * any status of 300 or more into an error. The operation then reads what it needs from the headers
 * or the XML body. GetObject differs in that it passes the body on in chunks as it arrives. Create
 * checks the region and endpoint and sets the state that later calls only read.
 */
#include "storage/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "base/sha256.h"
#include "base/text.h"
#include "storage/addressing.h"
#include "storage/errors.h"
#include "storage/responses.h"
#include "storage/sigv4.h"

namespace storage {
namespace {

// Used by PutObject and CreateMultipartUpload when the caller gives no type. UploadPart sends
// none, since S3 takes the object's type from the request that starts the upload.
constexpr std::string_view kDefaultContentType = "application/octet-stream";

// Bytes read at a time while a body is hashed for its signature.
constexpr std::size_t kHashChunk = 256 * 1024;

using Query = std::vector<std::pair<std::string, std::string>>;

// One S3 request before it is addressed and signed.
struct Call {
  std::string_view operation;  // for the text of errors about the answer
  std::string method;
  // The bucket and key are views of the operation's arguments, so a Call must not outlive the
  // operation that made it.
  std::string_view bucket;
  std::string_view key;
  Query query;
  std::vector<net::Header> headers;  // signed
  // Points at a Body owned elsewhere, which has to live until send returns. Null means no body at
  // all; a Body of size 0 is signed the same way but is still set on the request.
  const Body* body = nullptr;
  // Left null by operations that read response->body after send; GetObject sets it to receive the
  // body piece by piece.
  std::function<base::Status(const net::HttpResponse&, std::string_view)> sink;
};

// The SHA-256 of a body, read through its read_at in the caller's thread; a cancel stops it.
base::Result<std::string> hashBody(const base::Context& ctx, const Body& body) {
  base::Sha256 digest;
  // Never larger than the body, so a 1000-byte body takes a 1000-byte buffer, while large ones are
  // read through a single 256 KiB one.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kHashChunk, body.size)),
                     '\0');
  for (std::uint64_t offset = 0; offset < body.size;) {
    if (auto err = ctx.Err())
      return base::Fail(std::move(*err));
    // Keeps the last read inside the body: for 300000 bytes the full reads ask for 262144 and then
    // 37856. A shorter read is fine, as the offset moves by what was actually read.
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), body.size - offset));
    auto got = body.read_at(offset, std::span<char>(buffer.data(), want));
    if (!got)
      return base::Fail(got.error());
    // A read of 0 bytes would keep this loop going forever, and a count above `want` would make
    // the digest read past the bytes that were asked for.
    if (*got == 0 || *got > want)
      return base::Fail(fmt::format("request body ended at byte {} of {}", offset, body.size));
    digest.Update(std::span<const char>(buffer.data(), *got));
    offset += *got;
  }
  return digest.HexDigest();
}

std::string headerOf(const net::HttpResponse& response, std::string_view name) {
  return std::string(response.HeaderValue(name));
}

// Accepts only a complete unsigned decimal number. "", "-1", " 12", "12a" and values beyond 64
// bits give nullopt, so a malformed header is not mistaken for a size.
std::optional<std::uint64_t> numberOf(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

// The Body views `bytes` without copying them, so the caller must keep them alive and unchanged
// until the request has finished.
Body BodyOf(std::string_view bytes) {
  return Body{bytes.size(), [bytes](std::uint64_t offset, std::span<char> into) {
                // substr throws when the offset lies past the end, so readers must stay within the
                // size; an offset equal to the size reads 0 bytes.
                const std::string_view rest = bytes.substr(static_cast<std::size_t>(offset));
                const std::size_t n = std::min(rest.size(), into.size());
                std::copy_n(rest.data(), n, into.data());
                return base::Result<std::size_t>(n);
              }};
}

struct Client::Impl {
  ClientConfig config;
  // The region with the default filled in. Use this one for requests, as config.region may still
  // be empty.
  std::string region;
  bool sign_payload = true;  // plain http: the body is part of the signature

  base::Result<net::HttpResponse> send(const base::Context& ctx, const Call& call) const;
  // `<Operation> "<bucket>/<key>": <reason>`, for answers that cannot be read.
  base::Error answerError(const Call& call, const base::Error& reason) const {
    return base::Wrap(fmt::format("{} {}", call.operation,
                                  base::Quote(fmt::format("{}/{}", call.bucket, call.key))),
                      reason);
  }
};

base::Result<std::unique_ptr<Client>> Client::Create(ClientConfig config) {
  auto impl = std::make_unique<Impl>();
  impl->region = config.region.empty() ? std::string(kDefaultRegion) : config.region;
  // The region becomes part of host names and of the bucket's XML; nothing but a plain name may.
  const bool plain_name = std::ranges::all_of(impl->region, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!plain_name)
    return base::Fail(fmt::format("invalid storage region {}", base::Quote(impl->region)));
  // Resolving with no bucket or key makes a bad endpoint fail here instead of at the first
  // request, and shows which scheme requests will use.
  auto target = ResolveTarget(config.endpoint, impl->region, "", "");
  if (!target)
    return base::Fail(target.error());
  impl->sign_payload = target->origin.starts_with("http://");
  if (!config.transport)
    config.transport = std::make_shared<Transport>();
  // The moves come last because the endpoint and transport are still needed above.
  impl->config = std::move(config);
  return std::unique_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
Client::~Client() = default;

// The region in it is as the caller gave it, possibly empty, but the transport is filled in. The
// reference is valid as long as the client.
const ClientConfig& Client::config() const {
  return impl_->config;
}

// The one path by which operations reach the network. It makes a single call to the transport, and
// on success the caller holds a status below 300.
base::Result<net::HttpResponse> Client::Impl::send(const base::Context& ctx,
                                                   const Call& call) const {
  auto target = ResolveTarget(config.endpoint, region, call.bucket, call.key);
  if (!target)
    return base::Fail(target.error());
  // The method, host, path, query and headers signed here must be the ones sent below. A change to
  // one of them after Sign would make the server reject the signature.
  RequestToSign to_sign{call.method, target->host, target->encoded_path,
                        call.query,  call.headers, ""};
  // An empty body needs no reading, so its hash is given over https as well as http.
  if (call.body == nullptr || call.body->size == 0) {
    to_sign.payload_hash = Sha256Hex("");
  } else if (sign_payload) {
    auto hash = hashBody(ctx, *call.body);
    if (!hash)
      return base::Fail(hash.error());
    to_sign.payload_hash = std::move(*hash);
  } else {
    // Tells the server that the body is not covered by the signature, which spares reading it in
    // advance; TLS protects it on the way.
    to_sign.payload_hash = std::string(kUnsignedPayload);
  }
  // The time is taken after the body is hashed, so a long hash does not use up the period in which
  // the server accepts the signature.
  Signature signature = Sign(to_sign, config.credentials, region, std::chrono::system_clock::now());

  net::HttpRequest request;
  request.method = call.method;
  request.url = target->origin + target->encoded_path;
  if (const std::string query = CanonicalQuery(call.query); !query.empty())
    request.url += "?" + query;
  request.headers = call.headers;
  for (net::Header& header : signature.headers)
    request.headers.push_back(std::move(header));
  // This copies the Body, not the bytes that one from BodyOf views, so those must still outlive
  // the call.
  if (call.body != nullptr)
    request.body_source = *call.body;
  request.body_sink = call.sink;
  auto response = config.transport->Do(ctx, request);
  if (!response)
    return response;
  // Redirects count as failures too. A 206 for a byte range passes, and GetObject checks it.
  if (response->status >= 300)
    return base::Fail(ResponseError(*response));
  return response;
}

base::Result<ObjectInfo> Client::HeadObject(const base::Context& ctx, std::string_view bucket,
                                            std::string_view key) const {
  const Call call{"HeadObject", "HEAD", bucket, key, {}, {}, nullptr, nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  ObjectInfo info;
  // The answer to HEAD has no body, so this header is the source of the size. Without it the call
  // fails, rather than report an object of unknown size as empty.
  const auto size = numberOf(response->HeaderValue("Content-Length"));
  if (!size)
    return base::Fail(impl_->answerError(call, base::Error("no Content-Length in the answer")));
  info.size = *size;
  info.etag = headerOf(*response, "ETag");
  // A missing or unreadable date does not fail the call; the field then holds a default
  // base::Time.
  info.last_modified = ParseHttpDate(response->HeaderValue("Last-Modified")).value_or(base::Time());
  return info;
}

base::Result<GetObjectResult> Client::GetObject(const base::Context& ctx, std::string_view bucket,
                                                std::string_view key,
                                                std::optional<ByteRange> range,
                                                const ObjectSink& sink,
                                                const GetObjectChecks& checks) const {
  Call call{"GetObject", "GET", bucket, key, {}, {}, nullptr, nullptr};
  if (range) {
    // The Range header names its last byte, so a zero length cannot be written: offset 10 would
    // give "bytes=10-9".
    if (range->length == 0)
      return base::Fail(impl_->answerError(call, base::Error("empty byte range")));
    // The end is inclusive: offset 100 with length 50 gives "bytes=100-149".
    call.headers.push_back(
        {"Range", fmt::format("bytes={}-{}", range->offset, range->offset + range->length - 1)});
  }
  // S3 answers 412 when the object's ETag no longer matches, and send returns that as an error.
  if (!checks.if_match.empty())
    call.headers.push_back({"If-Match", checks.if_match});
  // Where the next byte of the answer lies in the object, and the part of it that was asked for;
  // known once the answer's head is in. A server that ignores the range answers 200 with the
  // whole object, of which only the range is passed on.
  std::optional<std::uint64_t> position;
  const std::uint64_t wanted_first = range ? range->offset : 0;
  // One past the last wanted byte. Without a range the limit is UINT64_MAX, so nothing is cut off.
  const std::uint64_t wanted_end = range ? range->offset + range->length : UINT64_MAX;
  GetObjectResult result;
  // Runs on the first chunk, or after send when no chunk came. Setting `position` marks it as
  // done, so later chunks skip it.
  const auto readHead = [&](const net::HttpResponse& head) -> base::Status {
    // Right for a 200 answer, which starts at the object's first byte; a 206 replaces it below.
    position = 0;
    result.etag = headerOf(head, "ETag");
    if (head.status == 206) {
      const std::string_view text = head.HeaderValue("Content-Range");
      const auto content_range = ParseContentRange(text);
      if (!content_range)
        return base::Fail("bad Content-Range in the answer");
      // Bytes from elsewhere in the object would land at the wrong place; an answer may end
      // early only where the object does.
      const std::uint64_t wanted_last = wanted_end - 1;
      // For bytes 900-1099 of a 1000-byte object, "bytes 900-999/1000" passes because 999 + 1 is
      // the total, while "bytes 900-949/1000" is refused as it stops short. If no range was asked
      // for, a 206 passes only when it covers the object from 0 to its end.
      if (content_range->first != wanted_first ||
          (content_range->last != wanted_last &&
           !(content_range->last < wanted_last &&
             content_range->last + 1 == content_range->total))) {
        return base::Fail(fmt::format("the answer for bytes {}-{} has the wrong Content-Range {}",
                                      wanted_first, wanted_last, base::Quote(text)));
      }
      position = content_range->first;
      result.object_size = content_range->total;
    } else if (const auto length = numberOf(head.HeaderValue("Content-Length"))) {
      // Without a partial answer the body is the whole object, so its length is the object's size.
      result.object_size = *length;
    }
    // The caller sees the ETag and size before any byte is passed on, and an error from it stops
    // the download.
    return checks.on_head ? checks.on_head(result) : base::Status();
  };
  call.sink = [&](const net::HttpResponse& head, std::string_view chunk) -> base::Status {
    if (!position) {
      if (auto read = readHead(head); !read)
        return read;
    }
    // Cuts the chunk down to the wanted bytes. With 100-149 wanted from a 200 answer, a 64-byte
    // chunk at position 64 gives first 100 and end 128, so 28 bytes are passed on, starting 36
    // into the chunk.
    const std::uint64_t first = std::max(*position, wanted_first);
    const std::uint64_t end = std::min(*position + chunk.size(), wanted_end);
    *position += chunk.size();
    // The chunk lies wholly outside the range. Returning success lets the rest of the answer come
    // in.
    if (first >= end)
      return {};
    result.bytes += end - first;
    // `position` has already moved past this chunk, so its size is subtracted again to find where
    // the chunk began.
    return sink(first, chunk.substr(static_cast<std::size_t>(first - (*position - chunk.size())),
                                    static_cast<std::size_t>(end - first)));
  };
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  // An answer without a body never reached the sink.
  if (!position) {
    // Thus on_head also runs for an empty object, and the result gets its ETag and size.
    if (auto read = readHead(*response); !read)
      return base::Fail(impl_->answerError(call, read.error()));
  }
  return result;
}

base::Result<std::string> Client::PutObject(const base::Context& ctx, std::string_view bucket,
                                            std::string_view key, const Body& body,
                                            std::string_view content_type) const {
  const Call call{
      "PutObject",
      "PUT",
      bucket,
      key,
      {},
      {{"Content-Type", std::string(content_type.empty() ? kDefaultContentType : content_type)}},
      &body,
      nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  return headerOf(*response, "ETag");
}

base::Result<ListObjectsPage> Client::ListObjectsV2(const base::Context& ctx,
                                                    std::string_view bucket,
                                                    const ListObjectsRequest& request) const {
  // The url encoding asks S3 to percent-encode keys in the answer, since a key may hold characters
  // that XML 1.0 cannot carry.
  Call call{"ListObjectsV2", "GET",  bucket, "", {{"list-type", "2"}, {"encoding-type", "url"}}, {},
            nullptr,         nullptr};
  // An empty value means the caller did not set that option, so the parameter is left out
  // altogether.
  const auto add = [&call](std::string name, const std::string& value) {
    if (!value.empty())
      call.query.emplace_back(std::move(name), value);
  };
  add("prefix", request.prefix);
  add("delimiter", request.delimiter);
  add("start-after", request.start_after);
  add("continuation-token", request.continuation_token);
  // Zero or less leaves the page size to the server.
  if (request.max_keys > 0)
    add("max-keys", std::to_string(request.max_keys));
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  auto page = ParseListObjectsV2(response->body);
  if (!page)
    return base::Fail(impl_->answerError(call, page.error()));
  // A caller pages on until a page is not truncated: without a new token it would never end.
  if (page->is_truncated && page->next_continuation_token.empty()) {
    return base::Fail(
        impl_->answerError(call, base::Error("truncated page without a continuation token")));
  }
  // If token "abc" was sent and "abc" comes back as the next one, a caller that pages on would
  // fetch the same page again and again.
  if (page->is_truncated && page->next_continuation_token == request.continuation_token) {
    return base::Fail(
        impl_->answerError(call, base::Error("truncated page repeats its continuation token")));
  }
  return page;
}

base::Result<std::string> Client::CreateMultipartUpload(const base::Context& ctx,
                                                        std::string_view bucket,
                                                        std::string_view key,
                                                        std::string_view content_type) const {
  // The "uploads" parameter has no value; its presence is what makes this POST start a multipart
  // upload.
  const Call call{
      "CreateMultipartUpload",
      "POST",
      bucket,
      key,
      {{"uploads", ""}},
      {{"Content-Type", std::string(content_type.empty() ? kDefaultContentType : content_type)}},
      nullptr,
      nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  // The caller needs this id for UploadPart and then for CompleteMultipartUpload or
  // AbortMultipartUpload.
  auto upload_id = ParseInitiateMultipartUpload(response->body);
  if (!upload_id)
    return base::Fail(impl_->answerError(call, upload_id.error()));
  return upload_id;
}

base::Result<std::string> Client::UploadPart(const base::Context& ctx, std::string_view bucket,
                                             std::string_view key, std::string_view upload_id,
                                             int part_number, const Body& body) const {
  // S3 numbers parts from 1 to 10000, and the caller has to keep to that. Sending a number again
  // under the same upload id replaces the earlier part.
  const Call call{
      "UploadPart",
      "PUT",
      bucket,
      key,
      {{"partNumber", std::to_string(part_number)}, {"uploadId", std::string(upload_id)}},
      {},
      &body,
      nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  // The caller must keep this ETag, as S3 wants it beside the part number when the upload is
  // completed.
  return headerOf(*response, "ETag");
}

base::Result<std::string> Client::CompleteMultipartUpload(
    const base::Context& ctx, std::string_view bucket, std::string_view key,
    std::string_view upload_id, const std::vector<CompletedPart>& parts) const {
  // The Body views this string and the Call points at the Body, so both are named locals that live
  // until send returns.
  const std::string xml = CompleteMultipartUploadBody(parts);
  const Body body = BodyOf(xml);
  const Call call{"CompleteMultipartUpload",
                  "POST",
                  bucket,
                  key,
                  {{"uploadId", std::string(upload_id)}},
                  {{"Content-Type", "application/xml"}},
                  &body,
                  nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  // S3 can answer 200 and still report a failure in the body, so a good status alone does not
  // prove that the object exists.
  auto etag = ParseCompleteMultipartUpload(*response);
  // A service error found in the body goes back as it is, like those from send; other errors gain
  // the operation, bucket and key.
  if (!etag && AsServiceError(etag.error()) == nullptr)
    return base::Fail(impl_->answerError(call, etag.error()));
  return etag;
}

base::Status Client::AbortMultipartUpload(const base::Context& ctx, std::string_view bucket,
                                          std::string_view key, std::string_view upload_id) const {
  // S3 keeps the uploaded parts in storage until the upload is completed or aborted, so an
  // abandoned upload needs this call.
  const Call call{"AbortMultipartUpload",
                  "DELETE",
                  bucket,
                  key,
                  {{"uploadId", std::string(upload_id)}},
                  {},
                  nullptr,
                  nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  return {};
}

base::Status Client::DeleteObject(const base::Context& ctx, std::string_view bucket,
                                  std::string_view key) const {
  // S3 also answers with success for a key that does not exist, so an ok status does not show that
  // something was deleted.
  const Call call{"DeleteObject", "DELETE", bucket, key, {}, {}, nullptr, nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  return {};
}

base::Status Client::CreateBucket(const base::Context& ctx, std::string_view bucket) const {
  // us-east-1 is the one region that takes no location constraint.
  std::string xml;
  if (impl_->region != kDefaultRegion) {
    // The region goes in without XML escaping, which works because Create admits only letters,
    // digits and '-'.
    xml = fmt::format(
        "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<LocationConstraint>{}</LocationConstraint></CreateBucketConfiguration>",
        impl_->region);
  }
  // For the default region this is a Body of size 0, which send signs with the hash of the empty
  // string.
  const Body body = BodyOf(xml);
  const Call call{"CreateBucket", "PUT", bucket, "", {}, {}, &body, nullptr};
  auto response = impl_->send(ctx, call);
  if (!response)
    return base::Fail(response.error());
  return {};
}

}  // namespace storage
