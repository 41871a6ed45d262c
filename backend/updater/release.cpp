/*
 * Decodes the release list through the Record field tables and puts context in front of a decoding
 * error.
 */
#include "updater/release.h"

#include "base/json_record.h"

namespace updater {

base::Result<std::vector<Release>> ParseReleases(std::string_view json) {
  std::vector<Release> releases;
  if (auto decoded = base::DecodeJson(json, releases); !decoded)
    return base::Fail(base::Wrap("invalid release list", decoded.error()));
  return releases;
}

}  // namespace updater
