#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "storage/credentials.h"
#include "storage/objects.h"
#include "storage/transport.h"

namespace storage {

inline constexpr std::string_view kDefaultRegion = "us-east-1";

// Everything a client needs to reach one storage account.
struct ClientConfig {
  StaticCredentials credentials;
  std::string region = {};  // empty means kDefaultRegion
  // Empty: AWS itself, virtual-host addressing (https://<bucket>.s3.<region>.amazonaws.com/<key>).
  // Set: that server with path-style addressing (<endpoint>/<bucket>/<key>); "http://" or
  // "https://" with host and optional port, no path; without a scheme, https is meant.
  std::string endpoint = {};
  // The shared transport; null gives the client a transport of its own with default options.
  std::shared_ptr<Transport> transport = {};
};

// A request or part body, read with positional reads (see net::HttpRequest::BodySource): the
// bytes of a part are read from the file as they are sent, never held whole.
using Body = net::HttpRequest::BodySource;

// A body over bytes in memory. `bytes` must outlive every request that sends the body.
Body BodyOf(std::string_view bytes);

// Receives the bytes of a GET as they arrive: `offset` is the position of `bytes[0]` in the whole
// object. Runs on the transport's thread (see Transport): write and return, do not wait. An error
// ends the GET with that error.
using ObjectSink = std::function<base::Status(std::uint64_t offset, std::string_view bytes)>;

// What a GetObject asks of its answer before a byte of it reaches the sink.
struct GetObjectChecks {
  // Sent as If-Match: only the object with this ETag is answered, any other is refused with
  // "PreconditionFailed" (status 412). Empty: whatever the key holds.
  std::string if_match = {};
  // Called once with the answer's object size and ETag (`bytes` 0) as soon as its head is in,
  // before its first byte goes to the sink. An error ends the GET with that error.
  std::function<base::Status(const GetObjectResult& head)> on_head = {};
};

// An S3 client for one account (ClientConfig). Requests are signed with SigV4; the payload hash is
// the SHA-256 of the body over plain http (so that the body is covered by the signature where
// nothing else protects it) and UNSIGNED-PAYLOAD over https, where TLS guards the body and a
// large part need not be read twice. Bodies go without "Expect: 100-continue": radosgw answers a
// refused upload before taking its body anyway, and the wait for the interim answer would cost a
// round trip per part.
//
// Threads: every member is const and safe to call from any number of threads at once; a client
// holds no per-request state. Make one per config and share it.
//
// Cancellation: every operation takes a Context. One that is done before the call sends nothing;
// cancelling it during the call ends the request within milliseconds (see Transport) with
// ctx.Err()'s kind (kCanceled or kDeadlineExceeded).
//
// Errors: a refusal by the service is returned as the service error itself (storage/errors.h:
// kind kStorageService, with code, message, status and request ID), not wrapped, so that callers
// can test its code. A redirect is not followed (the signed request, its session token and body
// are for this endpoint alone): a 3xx answer is such an error too. Transport failures read
// `<METHOD> "<url>": <reason>`. An answer that cannot be read (bad XML) reads `<Operation>
// "<bucket>/<key>": <reason>`. No operation retries.
//
// Ownership: the client keeps a copy of the config and a share of the transport. Callbacks
// (Body::read_at, ObjectSink, GetObjectChecks::on_head) are used only during the call that got
// them.
class Client {
 public:
  // Fails when the endpoint cannot be used (not http/https, or it has a path).
  static base::Result<std::unique_ptr<Client>> Create(ClientConfig config);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientConfig& config() const;

  // Size, ETag and last-modified time of an object. A missing object gives "NoSuchKey" (HEAD
  // answers carry no error body; see ResponseError).
  base::Result<ObjectInfo> HeadObject(const base::Context& ctx, std::string_view bucket,
                                      std::string_view key) const;

  // The object's bytes, or those of `range`, handed to `sink` as they arrive. The sink only sees
  // bytes of a successful answer; a range past the end gives "InvalidRange". A partial answer
  // whose Content-Range is not the range asked for (another start, another end before the
  // object's) is refused before any of its bytes reach the sink.
  base::Result<GetObjectResult> GetObject(const base::Context& ctx, std::string_view bucket,
                                          std::string_view key, std::optional<ByteRange> range,
                                          const ObjectSink& sink,
                                          const GetObjectChecks& checks = {}) const;

  // Stores `body` as the object (content type "application/octet-stream" when empty). Returns the
  // ETag.
  base::Result<std::string> PutObject(const base::Context& ctx, std::string_view bucket,
                                      std::string_view key, const Body& body,
                                      std::string_view content_type = {}) const;

  // One page of the keys of `bucket`. Keys are asked for URL-encoded and decoded here, so that any
  // key (also one with bytes XML cannot carry) comes back exactly. A truncated page must name a
  // next continuation token other than the one it was asked with; one that does not is an error,
  // so that a caller paging through never loops or lists a page twice.
  base::Result<ListObjectsPage> ListObjectsV2(const base::Context& ctx, std::string_view bucket,
                                              const ListObjectsRequest& request) const;

  // Multipart upload. Create returns the upload ID. UploadPart returns the part's ETag; parts are
  // numbered from 1, every part but the last must be at least 5 MiB ("EntityTooSmall" from
  // Complete otherwise). Complete returns the object's ETag ("\"<hex>-<part count>\"") as the
  // answer gives it: radosgw 16 leaves it empty, HeadObject has it. A failure that the service
  // reports inside a 200 answer is an error too. Abort drops the upload
  // and its parts: call it on every failed or cancelled upload, with a Context of its own (not
  // the cancelled one) so that it still goes out.
  base::Result<std::string> CreateMultipartUpload(const base::Context& ctx, std::string_view bucket,
                                                  std::string_view key,
                                                  std::string_view content_type = {}) const;
  base::Result<std::string> UploadPart(const base::Context& ctx, std::string_view bucket,
                                       std::string_view key, std::string_view upload_id,
                                       int part_number, const Body& body) const;
  base::Result<std::string> CompleteMultipartUpload(const base::Context& ctx,
                                                    std::string_view bucket, std::string_view key,
                                                    std::string_view upload_id,
                                                    const std::vector<CompletedPart>& parts) const;
  base::Status AbortMultipartUpload(const base::Context& ctx, std::string_view bucket,
                                    std::string_view key, std::string_view upload_id) const;

  // Removes an object; removing a missing one succeeds, as S3 answers it.
  base::Status DeleteObject(const base::Context& ctx, std::string_view bucket,
                            std::string_view key) const;

  // Makes a bucket in the client's region (tests and the benchmark set up their data with it).
  base::Status CreateBucket(const base::Context& ctx, std::string_view bucket) const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace storage
