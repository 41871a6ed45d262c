#pragma once

#include "cloud/engines.h"
#include "cloud/s3/shared/lister.h"

namespace cloud {

// The storage layer's lister behind the coordinator's Lister interface: options go through
// unchanged, every field of the answer is copied, errors come back unchanged. Safe from any
// thread.
class S3Lister final : public Lister {
 public:
  explicit S3Lister(s3::Lister lister) : lister_(std::move(lister)) {}

  base::Result<ListResult> List(const base::Context& ctx, std::string_view bucket,
                                const ListOptions& options,
                                const api::S3Credentials* credentials) const override;

  // The storage endpoint it lists from.
  const std::string& endpoint() const { return lister_.Endpoint; }

 private:
  const s3::Lister lister_;
};

}  // namespace cloud
