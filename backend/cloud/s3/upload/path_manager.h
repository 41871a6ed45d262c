#pragma once

#include <string>
#include <string_view>

namespace s3 {

// The one path rule the upload engine needs: the label that a folder segment of a file's relative
// path becomes in its object key. The transfer coordinator's path rules (cloud/path_manager.h)
// implement it, so bucket-side folder names and the service's tree labels match. Implementations
// keep no state and are safe to call from any thread.
class PathManager {
 public:
  virtual ~PathManager() = default;

  // A label: only ASCII letters, digits and single inner "_", or "unnamed".
  virtual std::string SanitizeForLtree(std::string_view name) const = 0;
};

}  // namespace s3
