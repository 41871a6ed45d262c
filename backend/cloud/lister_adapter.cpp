/*
 * Carries a listing from the coordinator's types to the storage lister's and back; the two sets
 * have matching fields but are distinct types, so each field is named here and a new one has to be
 * added by hand to get through.
 */
#include "cloud/lister_adapter.h"

namespace cloud {

base::Result<ListResult> S3Lister::List(const base::Context& ctx, std::string_view bucket,
                                        const ListOptions& options,
                                        const api::S3Credentials* credentials) const {
  auto listed = lister_.List(ctx, bucket,
                             {.Prefix = options.Prefix,
                              .MaxKeys = options.MaxKeys,
                              .StartAfter = options.StartAfter,
                              .Recursive = options.Recursive},
                             credentials);
  if (!listed)
    return std::unexpected(listed.error());
  ListResult result{.Objects = {},
                    .CommonPrefixes = std::move(listed->CommonPrefixes),
                    .NextToken = std::move(listed->NextToken),
                    .IsTruncated = listed->IsTruncated};
  result.Objects.reserve(listed->Objects.size());
  // A non-const reference, so that the moves take the strings out of `listed`, which ends with
  // this call, instead of copying them.
  for (auto& object : listed->Objects) {
    result.Objects.push_back({.Key = std::move(object.Key),
                              .Name = std::move(object.Name),
                              .Size = object.Size,
                              .LastModified = object.LastModified,
                              .IsDirectory = object.IsDirectory});
  }
  return result;
}

}  // namespace cloud
